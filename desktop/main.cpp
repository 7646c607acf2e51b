// vorna: the desktop window.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/app_icon.h"
#include "desktop/main_window.h"
#include "desktop/single_instance.h"
#include "desktop/window_outputs.h"
#include "host/output_file.h"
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

// HOME from the user database when it is unset, so that the settings and
// the default folder land in the user's home and never in /.config. False
// when the user has no home at all.
bool findHome() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return true;
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return false;
    return ::setenv("HOME", user->pw_dir, 1) == 0;
}

// Whether a window system may be there to connect to.
bool displayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

const char noDisplayLine[] =
    "vorna: no display to open the window on (DISPLAY is %s); vorna-cli runs the machine without one\n";

// While the application connects to the display: Qt's messages are held back,
// and its fatal one (no display, no platform plugin) becomes one line and
// exit code 1 in place of an abort.
void startupMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, noDisplayLine, display != nullptr && display[0] != '\0' ? display : "not set");
        std::fflush(stderr);
        ::_exit(1);
    }
    (void)text;
}

// A start-up failure: one line on standard error and, with a user to see it,
// a message box.
int failStart(const std::string& message) {
    std::fprintf(stderr, "vorna: %s\n", message.c_str());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, QStringLiteral("VORNA"),
                              QStringLiteral("VORNA cannot start:\n\n%1").arg(QString::fromStdString(message)));
    return 1;
}

struct Options {
    std::string folder;
    int layout = -1;   // -1: as remembered (portrait, with every key, at first)
    int zoom = -1;     // -1: as remembered; 0: fit the screen
    std::string grab;  // write a picture of the window after grabMs and quit
    int grabMs = 3000;
    bool help = false;
    bool version = false;
};

const char usage[] =
    "usage: vorna [--folder DIR] [--layout portrait|landscape] [--zoom 1|2|3|fit]\n"
    "             [--grab FILE.png [--grab-after MS]] [--help] [--version]\n"
    "  --folder DIR      the program folder (s3.rom, s1.ram, s2.ram, skins); default: ~/.local/share/vorna\n"
    "  --layout NAME     portrait: every pocket key (the default); landscape: the wide picture\n"
    "  --portrait        the same as --layout portrait\n"
    "  --landscape       the same as --layout landscape\n"
    "  --zoom N          the picture at N times its size (1-3; the largest that fits when the screen holds\n"
    "                    less), or fit: as large as the screen allows\n"
    "  --grab FILE.png   save a picture of the window after --grab-after ms (default 3000) and exit\n"
    "  --help            this text\n"
    "  --version         the version\n"
    "The layout, the zoom, Speed and Frameskip chosen last are remembered. A second start on the same folder\n"
    "brings its window to the front.\n";

bool parseNumber(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
}

// False, with the reason in error, for an unknown option or a bad value.
bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto needsValue = [&] {
            if (!hasValue) error = "option " + arg + " needs a value";
            return hasValue;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--folder") {
            if (!needsValue()) return false;
            options.folder = argv[++i];
        } else if (arg == "--portrait") {
            options.layout = static_cast<int>(vorna::qt::Layout::Portrait);
        } else if (arg == "--landscape") {
            options.layout = static_cast<int>(vorna::qt::Layout::Landscape);
        } else if (arg == "--layout") {
            if (!needsValue()) return false;
            const std::string name = argv[++i];
            if (name == "portrait") {
                options.layout = static_cast<int>(vorna::qt::Layout::Portrait);
            } else if (name == "landscape") {
                options.layout = static_cast<int>(vorna::qt::Layout::Landscape);
            } else {
                error = "--layout takes portrait or landscape, not '" + name + "'";
                return false;
            }
        } else if (arg == "--zoom") {
            if (!needsValue()) return false;
            const std::string value = argv[++i];
            if (value == "fit") {
                options.zoom = 0;
            } else if (!parseNumber(value.c_str(), 1, 3, options.zoom)) {
                error = "--zoom takes 1, 2, 3 or fit, not '" + value + "'";
                return false;
            }
        } else if (arg == "--grab") {
            if (!needsValue()) return false;
            options.grab = argv[++i];
        } else if (arg == "--grab-after") {
            if (!needsValue()) return false;
            if (!parseNumber(argv[++i], 0, 3600000, options.grabMs)) {
                error = "--grab-after takes a number of milliseconds";
                return false;
            }
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Read before any display is needed: --help and --version work without one.
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vorna: %s\n%s", error.c_str(), usage);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("vorna %s\n", VORNA_VERSION);
        return 0;
    }

    const bool homeFound = findHome();
    if (!displayNamed()) {
        std::fprintf(stderr, noDisplayLine, "not set");
        return 1;
    }
    const QtMessageHandler usual = qInstallMessageHandler(startupMessage);
    QApplication application(argc, argv);
    qInstallMessageHandler(usual);
    QApplication::setApplicationName(QStringLiteral("vorna"));
    QApplication::setOrganizationName(QStringLiteral("vorna"));
    QApplication::setApplicationVersion(QStringLiteral(VORNA_VERSION));
    QApplication::setWindowIcon(vorna::qt::applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("vorna"));

    if (!catchQuitSignals()) return failStart(std::string("cannot watch for signals: ") + std::strerror(errno));
    std::string folderError;
    if (!options.folder.empty() && !vorna::Session::checkProgramFolder(options.folder, folderError))
        return failStart(folderError);
    if (!homeFound) {
        // Nothing is written where no home is: the settings stay as they are.
        std::fprintf(stderr, "vorna: no home folder: the settings are not remembered\n");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/nonexistent"));
    }

    vorna::qt::QtHost host;
    vorna::Session session(host);
    if (options.folder.empty()) {
        const std::string folder = vorna::Session::defaultProgramFolder(error);
        if (folder.empty()) return failStart(error);
        session.setProgramFolder(folder);
    } else {
        session.setProgramFolder(options.folder);
    }
    if (!options.grab.empty()) {
        // The picture never replaces a file the machine keeps.
        error = vorna::qt::windowOutputRefusal(session.machine(), "--grab", options.grab, {});
        if (!error.empty()) {
            std::fprintf(stderr, "vorna: %s; nothing was run\n", error.c_str());
            return 1;
        }
    }
    // One window per folder: a window on this folder already comes to the front.
    vorna::qt::SingleInstance instance;
    switch (instance.claim(session.machine().programFolder(), error)) {
        case vorna::qt::SingleInstance::Claim::Raised: return 0;
        case vorna::qt::SingleInstance::Claim::Failed: return failStart(error);
        case vorna::qt::SingleInstance::Claim::First: break;
    }
    {
        // Two programs on one folder would write the same images.
        vorna::FolderLock probe;
        if (!probe.acquire(session.machine().programFolder(), error)) return failStart(error);
    }

    QSettings settings;
    const int layout = options.layout >= 0                                        ? options.layout
                       : settings.value(QStringLiteral("layout"), 0).toInt() == 1 ? 1
                                                                                  : 0;
    const int zoom =
        options.zoom >= 0 ? options.zoom : std::clamp(settings.value(QStringLiteral("zoom"), 1).toInt(), 0, 3);
    int exitCode = 0;
    {
        vorna::qt::MainWindow window(session, host, static_cast<vorna::qt::Layout>(layout), zoom);
        window.setScreenshotFolder(settings.value(QStringLiteral("screenshotFolder")).toString());
        window.setRecentFolders(settings.value(QStringLiteral("recentFolders")).toStringList());
        instance.onRaise([&window] { window.bringToFront(); });
        window.folderChanged = [&](const QString&) {
            // The session's own bytes of the folder name, not a text made of them.
            std::string claimError;
            instance.claim(session.machine().programFolder(), claimError, 0);
        };
        QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
        QObject::connect(&quitNotifier, &QSocketNotifier::activated, &window, [&window] {
            char bytes[64];
            while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {}
            window.close();
        });
        std::string startError;
        if (!window.startMachine(&startError)) {
            instance.onRaise(nullptr);
            return failStart(startError);
        }
        // Speed and Frameskip as the user left them.
        vorna::qt::applySettings(
            session, settings.value(QStringLiteral("speed"), 100).toInt(),
            settings.value(QStringLiteral("frameskip"), static_cast<int>(session.frameskip())).toInt());
        window.show();
        window.runMachine();
        bool grabFailed = false;
        if (!options.grab.empty()) {
            QTimer::singleShot(options.grabMs, &window, [&window, &options, &grabFailed] {
                // Also no file the window reads now (SI, PLINK).
                std::string error = window.outputRefusal("--grab", options.grab);
                if (!error.empty()) {
                    std::fprintf(stderr, "vorna: %s; not written\n", error.c_str());
                    grabFailed = true;
                } else if (!vorna::qt::writePng(window.grab().toImage(), options.grab, error)) {
                    std::fprintf(stderr, "vorna: cannot write '%s': %s\n", options.grab.c_str(), error.c_str());
                    grabFailed = true;
                }
                window.close();
            });
        }
        exitCode = application.exec();
        window.close();             // also when the loop ended otherwise: the machine is saved now
        instance.onRaise(nullptr);  // the window goes before the claim does
        for (const std::string& name : window.saveResult().failedFiles)
            std::fprintf(stderr, "vorna: could not save %s\n", session.machine().imagePath(name).c_str());
        // A folder opened later whose machine could not start ends the program as a failed start.
        if (!window.startFailure().empty())
            std::fprintf(stderr, "vorna: the machine of %s was not started: %s\n",
                         session.machine().programFolder().c_str(), window.startFailure().c_str());
        if (exitCode == 0 && (grabFailed || !window.saveResult().ok() || !window.startFailure().empty())) exitCode = 1;
        settings.setValue(QStringLiteral("layout"), static_cast<int>(window.layout()));
        settings.setValue(QStringLiteral("zoom"), window.zoom());
        settings.setValue(QStringLiteral("recentFolders"), window.recentFolders());
        settings.setValue(QStringLiteral("screenshotFolder"), window.screenshotFolderPath());
        settings.setValue(QStringLiteral("speed"), static_cast<int>(session.speed()));
        settings.setValue(QStringLiteral("frameskip"), static_cast<int>(session.frameskip()));
    }
    return exitCode;
}
