// vorna: the desktop window.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/output_file.h"
#include "host/qt/main_window.h"
#include "session/session.h"

namespace {

// SIGINT, SIGTERM and SIGHUP close the window as File > Exit does, which
// stops and saves the machine. The handler only writes a byte into a pipe
// the GUI thread watches; a signal during the save waits in the pipe and
// finds the window closed.
int quitPipe[2] = {-1, -1};

void noteQuitSignal(int) {
    const char byte = 1;
    (void)!::write(quitPipe[1], &byte, 1);
}

bool catchQuitSignals() {
    if (::pipe2(quitPipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // Writes then fail with an error instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}

// The window as a PNG file, by the output rule; false with the reason.
bool writeGrab(QWidget& window, const std::string& path, std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!window.grab().save(&buffer, "PNG")) {
        error = "the picture could not be made";
        return false;
    }
    return vorna::writeOutput(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

struct Options {
    std::string folder;
    int screenWidth = 0;  // 0: by the skins in the folder
    std::string grab;     // write a picture of the window after grabMs and quit
    int grabMs = 3000;
};

const char usage[] =
    "usage: vorna [--folder DIR] [--portrait | --landscape] [--grab FILE.png [--grab-after MS]]\n"
    "  --folder DIR      the program folder (s3.rom, s1.ram, s2.ram, skins); default: ~/.local/share/vorna\n"
    "  --portrait        the portrait layout (a 480 pixels wide screen)\n"
    "  --landscape       the landscape layout (640 pixels; the default)\n"
    "  --grab FILE.png   save a picture of the window after --grab-after ms (default 3000) and exit\n";

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--folder") == 0 && hasValue) {
            options.folder = argv[++i];
        } else if (std::strcmp(arg, "--portrait") == 0) {
            options.screenWidth = 480;
        } else if (std::strcmp(arg, "--landscape") == 0) {
            options.screenWidth = 640;
        } else if (std::strcmp(arg, "--grab") == 0 && hasValue) {
            options.grab = argv[++i];
        } else if (std::strcmp(arg, "--grab-after") == 0 && hasValue) {
            options.grabMs = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return true;
}

// Landscape, unless the folder has only the portrait skin.
int chooseScreenWidth(const vorna::Machine& machine) {
    const bool landscapeSkin = QFile::exists(QString::fromStdString(machine.moduleFilePath("e500_l.bmp")));
    const bool portraitSkin = QFile::exists(QString::fromStdString(machine.moduleFilePath("e500_P.bmp")));
    return portraitSkin && !landscapeSkin ? 480 : 640;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    QApplication application(argc, argv);
    if (!parseOptions(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }

    if (!catchQuitSignals()) {
        std::fprintf(stderr, "vorna: cannot watch for signals: %s\n", std::strerror(errno));
        return 1;
    }
    std::string folderError;
    if (!options.folder.empty() && !vorna::Session::checkProgramFolder(options.folder, folderError)) {
        std::fprintf(stderr, "vorna: %s\n", folderError.c_str());
        return 1;
    }

    vorna::qt::QtHost host;
    vorna::Session session(host);
    if (options.folder.empty()) {
        std::string error;
        const std::string folder = vorna::Session::defaultProgramFolder(error);
        if (folder.empty()) {
            std::fprintf(stderr, "vorna: %s\n", error.c_str());
            return 1;
        }
        session.setProgramFolder(folder);
    } else {
        session.setProgramFolder(options.folder);
    }
    {
        // Two programs on one folder would write the same images.
        vorna::FolderLock probe;
        std::string error;
        if (!probe.acquire(session.machine().programFolder(), error)) {
            std::fprintf(stderr, "vorna: %s\n", error.c_str());
            return 1;
        }
    }
    int exitCode = 0;
    {
        vorna::qt::MainWindow window(session, host,
                                     options.screenWidth != 0 ? options.screenWidth : chooseScreenWidth(session.machine()));
        QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(&quitNotifier, &QSocketNotifier::activated, &window, [&window] {
            char bytes[64];
            while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
            }
            window.close();
        });
        window.startMachine();
        window.show();
        window.runCommand(vorna::qt::CmdRun);
        bool grabFailed = false;
        if (!options.grab.empty()) {
            QTimer::singleShot(options.grabMs, &window, [&window, &options, &grabFailed] {
                std::string error;
                if (!writeGrab(window, options.grab, error)) {
                    std::fprintf(stderr, "vorna: cannot write '%s': %s\n", options.grab.c_str(), error.c_str());
                    grabFailed = true;
                }
                window.close();
            });
        }
        exitCode = application.exec();
        window.close();  // also when the loop ended otherwise: the machine is saved now
        for (const std::string& name : window.saveResult().failedFiles)
            std::fprintf(stderr, "vorna: could not save %s\n", session.machine().moduleFilePath(name).c_str());
        if (exitCode == 0 && (grabFailed || !window.saveResult().ok())) exitCode = 1;
    }
    return exitCode;
}
