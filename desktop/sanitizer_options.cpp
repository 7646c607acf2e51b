// Under ThreadSanitizer: Qt is not built for it, and the hand-offs inside Qt
// (its thread pool, its event queue) use synchronisation the sanitizer cannot
// see. Calls from Qt's libraries are left out; every access of the program's
// own code is still checked. On X, the xcb platform plugin's reader thread
// and the GLib event loop hand their buffers over in the same unseen way:
// races reported inside those libraries are theirs and are not shown (their
// calls stay intercepted, so that the locks they take are still seen).
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n"
           "race:libQt6XcbQpa.so.6\n"
           "race:libxcb.so.1\n"
           "race:libglib-2.0.so.0\n";
}
#endif

// Under AddressSanitizer's leak checker: Qt on X talks to D-Bus, whose library
// keeps buffers until the process ends; that is not the program's leak.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
