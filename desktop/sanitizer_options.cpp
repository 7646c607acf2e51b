// Under ThreadSanitizer: Qt is not built for it, and the hand-offs inside Qt
// (its thread pool, its event queue) use synchronisation the sanitizer cannot
// see. Calls from Qt's libraries are left out; every access of the program's
// own code is still checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
#endif

// Under AddressSanitizer's leak checker: Qt on X talks to D-Bus, whose library
// keeps buffers until the process ends; that is not the program's leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
