// One QApplication for the whole test program, on the offscreen platform so
// that no display is needed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <QStandardPaths>

namespace vorna::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qt_tests";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        // Settings and standard folders of the tests stay apart from the user's.
        QStandardPaths::setTestModeEnabled(true);
    }
    void TearDown() override {
        delete application;
        application = nullptr;
    }

private:
    QApplication* application = nullptr;
};

inline QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

}  // namespace vorna::test
