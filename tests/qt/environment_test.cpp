// Installs the QApplication for every test of this program.
#include "qt_fixture.h"

namespace {
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new vorna::test::QtEnvironment);
}  // namespace

#if defined(__SANITIZE_THREAD__)
// Qt is not built for ThreadSanitizer: the hand-offs inside it (its thread
// pool, its event queue) use synchronisation the sanitizer cannot see. Its
// allocations and other intercepted calls are left out; every access of the
// program's own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
#endif
