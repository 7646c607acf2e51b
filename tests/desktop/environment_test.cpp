// Installs the QApplication for every test of this program.
#include "qt_fixture.h"

namespace {
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new vorna::test::QtEnvironment);
}  // namespace

#include <gtest/gtest-spi.h>

#include <QMessageBox>

namespace {

// A modal dialog that nobody answers fails the test at once and is closed,
// so that the test program goes on instead of waiting for ever.
TEST(QtEnvironment, AModalDialogFailsTheTestInsteadOfHanging) {
    EXPECT_NONFATAL_FAILURE(
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Unanswered"), QStringLiteral("?"),
                            QMessageBox::Ok | QMessageBox::Cancel);
            box.exec();
        },
        "a modal dialog opened: Unanswered");
}

}  // namespace
