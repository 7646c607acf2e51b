// One QApplication for the whole test program, on the offscreen platform so
// that no display is needed, and a fresh touch layout for a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "machine/keyboard.h"

namespace vorna::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "qt_tests";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete application;
        application = nullptr;
    }

private:
    QApplication* application = nullptr;
};

// Keys released, the layout of the given screen width set up.
inline void resetKeyboard(Keyboard& keyboard, int screenWidth) {
    for (auto& line : keyboard.pressedLines) line.store(0);
    keyboard.shiftLatched = keyboard.ctrlLatched = false;
    keyboard.screenWidth = screenWidth;
    keyboard.setupTouchLayout();
}

inline QRgb rgb(int r, int g, int b) { return qRgb(r, g, b); }

}  // namespace vorna::test
