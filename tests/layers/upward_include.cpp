// Compiled with one layer's include path only: LAYER_HEADER names a header of
// that layer or of a higher one. The build must fail for a higher one.
#include LAYER_HEADER

int main() { return 0; }
