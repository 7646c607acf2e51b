// The window's own outputs (Save State As, the slots, Save Screenshot, SO
// Open, vorna --grab) never replace a file the program folder keeps nor a
// file the window reads; a start that fails is told to the caller.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "desktop/state_menus.h"
#include "qt_fixture.h"
#include "session/session.h"

namespace vorna::qt {
namespace {

namespace fs = std::filesystem;

// Picks the window call that the test body makes. SaveAs, Screenshot and SoOpen are handed the
// case's path. Slot3 is not: the window finds the slot's file itself, so a Slot3 case has to name
// that same file, P/state-3.vst.
enum class Output { SaveAs, Slot3, Screenshot, SoOpen };

// An attack: what is planted first, the output and the path it is given
// ("P/" the program folder, "O/" another folder), and the refusal's words,
// or nullptr when the output is written (then into written, "P/" or "O/").
// The window reads O/si.txt on SI and appends to O/so.txt on SO, or, when
// serving, has PLINK serve O/plink.txt (PLINK takes the port from the files).
struct OutputCase {
    // Also the last part of the GoogleTest name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Runs once the machine is started and the serial or PLINK files are open, but before the
    // first snapshot, so what it plants counts as already there.
    std::function<void(const fs::path& program, const fs::path& other)> plant;
    Output output;
    const char* path;
    // Looked for as a part of both the status bar message and a log line, so the two have to share
    // these words.
    const char* refused;
    // A key of the snapshot map, compared letter for letter, capitals included. It stays nullptr
    // in a refused case, where it is not read.
    const char* written = nullptr;
    bool serving = false;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

// Stands in the cases that plant nothing. An empty std::function would throw when the test body
// calls it.
void nothing(const fs::path&, const fs::path&) {}

using Files = std::map<std::string, std::vector<unsigned char>>;

// Every file of both folders, by "P/name" or "O/name", links read through.
Files snapshot(const test::TempFolder& program, const test::TempFolder& other) {
    // Two snapshots are equal only when the same names hold the same bytes, so one comparison
    // finds a changed, a new and a vanished file.
    Files files;
    for (const auto* folder : {&program, &other}) {
        const std::string prefix = folder == &program ? "P/" : "O/";
        for (const auto& entry : fs::directory_iterator(folder->path())) {
            const std::string name = entry.path().filename().string();
            // is_regular_file follows links, so a link to a card is entered with the card's bytes.
            // Folders, and links to folders, get an empty entry and are not descended into: for
            // them only their coming or going is noticed.
            if (fs::is_regular_file(entry.path())) files[prefix + name] = folder->read(name);
            else files[prefix + name] = {};
        }
    }
    return files;
}

class WindowOutputsTest : public ::testing::TestWithParam<OutputCase> {
protected:
    // Gives each file contents of its own, so that a write over it shows in the snapshot. The
    // files are in place before a window is made, and state-4.vst lets a case aim at a slot other
    // than the one it saves.
    void SetUp() override {
        ASSERT_TRUE(test::writeRom(program, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
        program.write("s1.ram", std::vector<unsigned char>(256 * 1024, 0x5A));
        program.write("e500_P.bmp", {'B', 'M', 1, 2, 3});
        program.write("state-4.vst", {'s', 'l', 'o', 't', '4'});
        other.write("si.txt", {'1', '0', ' ', 'E', 'N', 'D', '\n'});
        other.write("plink.txt", {'P', 'L'});
        other.write("so.txt", {'S', 'O'});
        session.setProgramFolder(program.folder());
    }

    // Whatever does not begin with "P/" is taken from the other folder, and two characters are
    // dropped either way: "O/p/S1.RAM" becomes p/S1.RAM inside other.
    std::string resolve(const char* path) const {
        const std::string text = path;
        return (text.compare(0, 2, "P/") == 0 ? program : other).file(text.substr(2));
    }

    // The session is built on the host, so the host is declared first and destroyed last.
    QtHost host;
    test::TempFolder program, other;
    Session session{host};
};

TEST_P(WindowOutputsTest, RefusedWithTheReasonAndEveryFileKept) {
    const OutputCase& c = GetParam();
    MainWindow window(session, host, Layout::Portrait);
    std::string failure;
    ASSERT_TRUE(window.startMachine(&failure)) << failure;
    // Keeps the stop at the end of the test from saving the machine into the program folder.
    session.setSaveOnStop(false);
    QString warned;
    // Catches the warning's text in place of the usual handler; it is only used to explain a write
    // that should have succeeded and did not.
    window.states()->warn = [&warned](const QString&, const QString& text) { warned = text; };
    if (c.serving) {
        window.startPlinkWith({QString::fromStdString(other.file("plink.txt"))});
        ASSERT_TRUE(session.plink().isRunning());
    } else {
        window.openSerialInputFile(QString::fromStdString(other.file("si.txt")));
        // SO stays closed for the SoOpen cases, because an SO file opened here would already have
        // enabled the close action that tells success below.
        if (c.output != Output::SoOpen) window.openSerialOutputFile(QString::fromStdString(other.file("so.txt")));
    }
    c.plant(program.path(), other.path());
    // Taken after the serial files are opened and the case's links planted, so that only the
    // output under test can make a difference.
    const Files before = snapshot(program, other);

    const QString path = QString::fromStdString(resolve(c.path));
    bool done = false;
    switch (c.output) {
        case Output::SaveAs: done = window.states()->saveTo(path); break;
        case Output::Slot3: done = window.states()->saveSlot(3); break;
        case Output::Screenshot: done = window.saveScreenshotTo(path); break;
        case Output::SoOpen:
            window.openSerialOutputFile(path);
            // The result is read from the menu: closing SO is possible only once a file is open on
            // it.
            done = window.actions().soClose->isEnabled();
            break;
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the queued log lines
    const Files after = snapshot(program, other);

    if (c.refused != nullptr) {
        EXPECT_FALSE(done);
        // Covers both folders whole, so a refusal that left a new or half-written file anywhere at
        // their top level fails too.
        EXPECT_EQ(after, before) << "a file changed or appeared";
        const QString note = window.statusBar()->currentMessage();
        EXPECT_TRUE(note.contains(QString::fromLatin1(c.refused))) << note.toStdString();
        bool logged = false;
        QListWidget* log = window.logWindow()->list();
        for (int i = 0; i < log->count(); ++i) logged = logged || log->item(i)->text().contains(c.refused);
        EXPECT_TRUE(logged) << c.refused;
    } else {
        EXPECT_TRUE(done) << window.statusBar()->currentMessage().toStdString() << warned.toStdString();
        Files expected = before;
        // The written file is taken out of both maps, and what remains has to match. For a new
        // file such as O/mine.vst this erase finds nothing, which is harmless; the count below is
        // what proves that the file was made.
        expected.erase(c.written);
        Files rest = after;
        ASSERT_EQ(rest.count(c.written), 1u) << c.written;
        rest.erase(c.written);
        EXPECT_EQ(rest, expected) << "another file changed or appeared";
        if (c.output == Output::Screenshot) {
            const std::vector<unsigned char>& png = after.at(c.written);
            ASSERT_GE(png.size(), 8u);
            // A PNG file starts with an eight-byte signature whose second to fourth bytes are the
            // letters PNG.
            EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        }
    }
    session.stopPlink();
}

// The cases keep only the pointer, so the text needs static storage.
const char folderFile[] = "names the program folder's file";

// The capitals cases come as a pair: P/S3.ROM is refused though the ROM is spelled s3.rom, while
// O/S3.ROM is written, so the spelling rule belongs to the program folder. P/vorna.sta is refused
// without having been planted. The link cases reach a kept file by another name; a hard link has
// no target to follow, so comparing resolved paths would not find the ROM behind O/rom.vst. The
// slot links have relative targets, which are looked up from the program folder where the links
// lie.
INSTANTIATE_TEST_SUITE_P(
    Attacks, WindowOutputsTest,
    ::testing::Values(
        OutputCase{"SaveAsTheRom", nothing, Output::SaveAs, "P/s3.rom", folderFile},
        OutputCase{"SaveAsTheRomInCapitals", nothing, Output::SaveAs, "P/S3.ROM", folderFile},
        OutputCase{"SaveAsTheStatusFileToCome", nothing, Output::SaveAs, "P/vorna.sta", folderFile},
        OutputCase{"SaveAsTheBuiltInFirmwaresCard", nothing, Output::SaveAs, "P/builtin/s1.ram", folderFile},
        OutputCase{"SaveAsASkin", nothing, Output::SaveAs, "P/e500_P.bmp", folderFile},
        OutputCase{"SaveAsASlotFile", nothing, Output::SaveAs, "P/state-4.vst", folderFile},
        OutputCase{"SaveAsALinkToACard",
                   [](const fs::path& p, const fs::path& o) { fs::create_symlink(p / "s1.ram", o / "card.vst"); },
                   Output::SaveAs, "O/card.vst", folderFile},
        OutputCase{"SaveAsAHardLinkOfTheRom",
                   [](const fs::path& p, const fs::path& o) { fs::create_hard_link(p / "s3.rom", o / "rom.vst"); },
                   Output::SaveAs, "O/rom.vst", folderFile},
        OutputCase{"SaveAsThroughAFolderLink",
                   [](const fs::path& p, const fs::path& o) { fs::create_directory_symlink(p, o / "p"); },
                   Output::SaveAs, "O/p/S1.RAM", folderFile},
        OutputCase{"SaveAsTheSiFile", nothing, Output::SaveAs, "O/si.txt", "names the SI file"},
        OutputCase{"SaveAsTheSoFile", nothing, Output::SaveAs, "O/so.txt", "names the SO file"},
        OutputCase{"SaveAsAServedPlinkFile", nothing, Output::SaveAs, "O/plink.txt", "names the PLINK file", nullptr,
                   true},
        OutputCase{"ScreenshotOverAServedPlinkFile", nothing, Output::Screenshot, "O/plink.txt", "names the PLINK file",
                   nullptr, true},
        OutputCase{"SlotLinkedToTheRom",
                   [](const fs::path& p, const fs::path&) { fs::create_symlink("s3.rom", p / "state-3.vst"); },
                   Output::Slot3, "P/state-3.vst", folderFile},
        OutputCase{"SlotLinkedToAnotherSlot",
                   [](const fs::path& p, const fs::path&) { fs::create_symlink("state-4.vst", p / "state-3.vst"); },
                   Output::Slot3, "P/state-3.vst", folderFile},
        OutputCase{"ScreenshotOverTheRom", nothing, Output::Screenshot, "P/s3.rom", folderFile},
        OutputCase{"ScreenshotOverALinkToACard",
                   [](const fs::path& p, const fs::path& o) { fs::create_symlink(p / "s1.ram", o / "vorna-1.png"); },
                   Output::Screenshot, "O/vorna-1.png", folderFile},
        OutputCase{"ScreenshotOverTheSiFile", nothing, Output::Screenshot, "O/si.txt", "names the SI file"},
        OutputCase{"SoOpenOnTheRom", nothing, Output::SoOpen, "P/s3.rom", folderFile},
        OutputCase{"SoOpenOnTheSiFile", nothing, Output::SoOpen, "O/si.txt", "names the SI file"},
        // What may be written still is.
        OutputCase{"SaveAsANewFile", nothing, Output::SaveAs, "O/mine.vst", nullptr, "O/mine.vst"},
        OutputCase{"SaveAsCapitalsInAnotherFolder", nothing, Output::SaveAs, "O/S3.ROM", nullptr, "O/S3.ROM"},
        OutputCase{"SlotOfItsOwn", nothing, Output::Slot3, "P/state-3.vst", nullptr, "P/state-3.vst"},
        OutputCase{"ScreenshotInAnotherFolder", nothing, Output::Screenshot, "O/shot.png", nullptr, "O/shot.png"},
        OutputCase{"SoOpenOnANewFile", nothing, Output::SoOpen, "O/out.txt", nullptr, "O/out.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// A start that fails (the folder is held) is told to a caller that asks,
// without a message box; a folder opened later that does not start is
// kept in startFailure().
TEST(WindowStartFailure, IsToldToTheCallerAndKept) {
    test::TempFolder folder, held;
    QtHost host;
    Session session(host);
    session.setProgramFolder(held.folder());
    // Holds the folder until the test ends, through both windows below.
    FolderLock other;
    std::string error;
    ASSERT_TRUE(other.acquire(held.folder(), error)) << error;
    {
        MainWindow window(session, host, Layout::Portrait);
        std::string failure;
        EXPECT_FALSE(window.startMachine(&failure));
        EXPECT_NE(failure.find("in use by another VORNA"), std::string::npos) << failure;
        EXPECT_EQ(window.startFailure(), failure);
        // The box would be a child of the window under this object name; a caller that passes a
        // string gets the reason there instead.
        EXPECT_EQ(window.findChild<QMessageBox*>(QStringLiteral("startProblems")), nullptr);
    }
    {
        // The same session is moved to the free folder, which it can do because its first start
        // failed and left no machine running.
        session.setProgramFolder(folder.folder());
        MainWindow window(session, host, Layout::Portrait);
        EXPECT_TRUE(window.startMachine());
        EXPECT_TRUE(window.startFailure().empty());
        session.setSaveOnStop(false);
        // This call is given no string for the reason, so startFailure() is where it can be read.
        // The check before it showed that text empty, so what is found now comes from the switch.
        window.switchToFolder(QString::fromStdString(held.folder()));
        EXPECT_NE(window.startFailure().find("in use by another VORNA"), std::string::npos) << window.startFailure();
        window.close();
    }
}

// vorna --grab naming the ROM dump is refused before the window runs: exit
// 1, one line, the ROM as it was and no machine started (no card saved).
TEST(DesktopGrab, NamingTheRomIsRefusedBeforeTheWindowRuns) {
    // The test runs the built program, so a missing binary is reported here and not as a puzzling
    // exit status.
    ASSERT_TRUE(fs::exists(std::string(VORNA_BIN_DIR) + "/vorna")) << "build the vorna target before desktop_tests";
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
    const std::vector<unsigned char> rom = folder.read("s3.rom");
    // The second spelling names no existing file where capitals count, yet it has to be refused as
    // the ROM too.
    for (const char* name : {"s3.rom", "S3.Rom"}) {
        SCOPED_TRACE(name);
        const test::CliResult grab =
            test::runProgram("vorna", folder, "--grab '" + folder.file(name) + "' --grab-after 100");
        EXPECT_EQ(grab.status, 1) << grab.err;
        // The message gives the path as it was typed and then the real file it stands for, so for
        // S3.Rom the two differ.
        EXPECT_NE(grab.err.find("--grab '" + folder.file(name) + "' names the program folder's file '" +
                                folder.file("s3.rom") + "'; nothing was run"),
                  std::string::npos)
            << grab.err;
        EXPECT_EQ(folder.read("s3.rom"), rom);
        // Relies on a file system that tells capitals apart; on another one s3.rom would answer to
        // this name.
        EXPECT_FALSE(folder.exists("S3.Rom"));
        // A grab that does run saves this card at its end, so its absence shows that no machine
        // was started and saved.
        EXPECT_FALSE(folder.exists("s1.ram"));
    }
}

}  // namespace
}  // namespace vorna::qt
