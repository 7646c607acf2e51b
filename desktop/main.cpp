// vorna: the desktop window.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/qt/main_window.h"
#include "session/session.h"

namespace {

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
        window.startMachine();
        window.show();
        window.runCommand(vorna::qt::CmdRun);
        if (!options.grab.empty()) {
            QTimer::singleShot(options.grabMs, &window, [&window, &options] {
                if (!window.grab().save(QString::fromStdString(options.grab)))
                    std::fprintf(stderr, "vorna: cannot write '%s'\n", options.grab.c_str());
                window.close();
            });
        }
        exitCode = application.exec();
    }
    return exitCode;
}
