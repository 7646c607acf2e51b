// Installs the QApplication for every test of this program.
#include "qt_fixture.h"

namespace {
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new vorna::test::QtEnvironment);
}  // namespace
