// vorna-cli: the headless front end.
#include "cli/run.h"

int main(int argc, char** argv) { return vorna::cli::runCli(argc, argv); }
