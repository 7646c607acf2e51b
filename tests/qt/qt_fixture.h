// One QApplication for the whole test program, on the offscreen platform so
// that no display is needed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QStandardPaths>

#include <chrono>
#include <functional>
#include <thread>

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

// Lets the queued signals and timers run until done() holds, for at most 30 s.
inline bool deliverUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace vorna::test
