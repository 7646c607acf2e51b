// One QApplication for the whole test program, on the offscreen platform so
// that no display is needed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <thread>

namespace vorna::test {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "desktop_tests";
        static char* argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
        // Settings and standard folders of the tests stay apart from the user's.
        QStandardPaths::setTestModeEnabled(true);
        // A modal dialog no test answers would wait for ever: the test
        // fails and the dialog is closed at once.
        modalWatch = new QTimer;
        modalWatch->setInterval(500);
        QObject::connect(modalWatch, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "a modal dialog opened: " << modal->windowTitle().toStdString();
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
                else modal->close();
            }
        });
        modalWatch->start();
    }
    void TearDown() override {
        delete modalWatch;
        modalWatch = nullptr;
        delete application;
        application = nullptr;
    }

private:
    QApplication* application = nullptr;
    QTimer* modalWatch = nullptr;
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
