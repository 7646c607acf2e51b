// vorna-cli under hostile files, full disks and signals: every failure gives
// exit status 1 and a message naming the file, and every file that was there
// before is left byte for byte as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "cli/cli_runner.h"
#include "support/state_file_edit.h"

namespace vorna::test {
namespace {

const char* const haltRom = "        ORG 0C0000H\nstart:  HALT\n        JR start\n";

// What a file was: its kind and, for a regular file, its bytes.
struct FileSnapshot {
    bool regular = false;
    mode_t kind = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const FileSnapshot&) const = default;
};

std::map<std::string, FileSnapshot> snapshot(const TempFolder& folder) {
    std::map<std::string, FileSnapshot> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (name == "cli.out" || name == "cli.err") continue;
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        FileSnapshot s;
        s.kind = info.st_mode & S_IFMT;
        s.regular = S_ISREG(info.st_mode);
        if (s.regular) s.bytes = folder.read(name);
        files[name] = s;
    }
    return files;
}

struct FailureCase {
    const char* name;
    std::function<void(const TempFolder&)> prepare;
    std::string arguments;  // "FOLDER/" stands for the folder
    std::string message;    // in standard error
    std::string shellPrefix = "";
};

std::string inFolder(std::string text, const TempFolder& folder) {
    for (size_t at; (at = text.find("FOLDER/")) != std::string::npos;) text.replace(at, 7, folder.folder());
    return text;
}

void withRom(const TempFolder& folder) { ASSERT_TRUE(writeRom(folder, haltRom)); }

void withRomAndImages(const TempFolder& folder) {
    withRom(folder);
    folder.write("s1.ram", std::vector<unsigned char>(256 * 1024, 0x11));
    folder.write("s2.ram", std::vector<unsigned char>(256 * 1024, 0x22));
}

void withEms(const TempFolder& folder) {
    withRomAndImages(folder);
    folder.write("ems.ram", std::vector<unsigned char>(192 * 1024, 0x33));
}

// A state of this folder's machine saved as spoiled.vst, one field changed
// by edit and the CRC made right again.
void withSpoiledState(const TempFolder& folder, const std::function<void(StateBytes&)>& edit) {
    withEms(folder);
    const CliResult saved =
        runCli(folder, "--turbo --seconds 0.2 --no-save --save-state '" + folder.file("spoiled.vst") + "'");
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::vector<unsigned char> bytes = folder.read("spoiled.vst");
    StateBytes state(bytes.begin(), bytes.end());
    edit(state);
    folder.write("spoiled.vst", std::vector<unsigned char>(state.begin(), state.end()));
}

void fifo(const TempFolder& folder, const char* name) { ASSERT_EQ(mkfifo(folder.file(name).c_str(), 0600), 0); }

class CliFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliFailure, ExitsWithOneNamesTheFileAndKeepsEveryFile) {
    const FailureCase& c = GetParam();
    TempFolder folder;
    c.prepare(folder);
    folder.write("keep.txt", {'k', 'e', 'e', 'p'});
    const auto before = snapshot(folder);
    const std::string command = c.shellPrefix + programCommand("vorna-cli", folder, inFolder(c.arguments, folder));
    const int raw = std::system(("sh -c \"" + command + "\"").c_str());
    const std::string err = slurp(folder.file("cli.err"));
    ASSERT_TRUE(WIFEXITED(raw)) << err;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << err;
    EXPECT_NE(err.find(inFolder(c.message, folder)), std::string::npos) << err;
    const auto after = snapshot(folder);
    for (const auto& [name, was] : before) {
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        EXPECT_TRUE(after.at(name) == was) << name << " changed";
    }
    for (const auto& [name, now] : after) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
}

const FailureCase failureCases[] = {
    {"FifoAsRom", [](const TempFolder& f) { fifo(f, "s3.rom"); }, "--turbo --seconds 0.2",
     "s3.rom: not a regular file"},
    {"FolderAsRom", [](const TempFolder& f) { std::filesystem::create_directory(f.path() / "s3.rom"); },
     "--turbo --seconds 0.2", "could not load FOLDER/s3.rom: not a regular file"},
    {"EmptyRom", [](const TempFolder& f) { f.write("s3.rom", {}); }, "--turbo --seconds 0.2 --no-save",
     "s3.rom: the file is empty"},
    {"FifoAsImage",
     [](const TempFolder& f) {
         withRom(f);
         fifo(f, "s1.ram");
         f.write("s2.ram", std::vector<unsigned char>(256 * 1024, 0x22));
     },
     "--turbo --seconds 0.2 --no-save", "could not load FOLDER/s1.ram: not a regular file"},
    {"FolderAsImage",
     [](const TempFolder& f) {
         withRom(f);
         std::filesystem::create_directory(f.path() / "s2.ram");
     },
     "--turbo --seconds 0.2", "s2.ram: not a regular file"},
    {"FifoAsStatusFile",
     [](const TempFolder& f) {
         withRomAndImages(f);
         fifo(f, "vorna.sta");
     },
     "--turbo --seconds 0.2 --no-save", "could not load FOLDER/vorna.sta: not a regular file"},
    {"FolderAsStatusFile",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::create_directory(f.path() / "vorna.sta");
     },
     "--turbo --seconds 0.2 --no-save", "vorna.sta: not a regular file"},
    {"FolderThatIsAFile", [](const TempFolder& f) { f.write("plain", {1}); },
     "--folder FOLDER/plain --seconds 0.2 --trace FOLDER/keep.txt", "FOLDER/plain is not a folder"},
    // A card of the wrong size, and a folder as the serial input, give
    // exit 1 with the reason, as a FIFO card does.
    {"CardOfTheWrongSize",
     [](const TempFolder& f) {
         withRomAndImages(f);
         f.write("s1.ram", std::vector<unsigned char>(128 * 1024, 0x11));
     },
     "--turbo --seconds 0.2", "could not load FOLDER/s1.ram: 131072 bytes instead of 262144; kept as it is"},
    {"FolderAsSerialInput", withRomAndImages, "--turbo --seconds 0.2 --si FOLDER/.",
     "cannot open serial input file 'FOLDER/.': it is a folder"},
    {"RefusedRunKeepsTheTraceFile", withRomAndImages, "--seconds 0.2 --trace FOLDER/keep.txt --si FOLDER/missing",
     "cannot open serial input file"},
    {"FullDiskAtTheSave", withRomAndImages, "--turbo --seconds 0.2", "could not save FOLDER/s1.ram", "ulimit -f 64; "},
    {"SerialOutputToAFullDevice", [](const TempFolder&) {},
     "--turbo --seconds 2 --type-at 300 --type 'LPRINT 1' --key enter@1500+100 --so /dev/full",
     "could not write serial output file '/dev/full'"},
    {"TraceToAFullDevice", withRomAndImages, "--seconds 0.1 --no-save --trace /dev/full",
     "could not write trace file '/dev/full'"},
    {"PictureIntoAMissingFolder", withRomAndImages, "--seconds 0.1 --no-save --lcd-png FOLDER/none/lcd.png",
     "cannot write FOLDER/none/lcd.png"},

    // A card whose link points at a missing file (a stick not mounted): named,
    // the link left alone, exit 1.
    {"DanglingCardLink",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::remove(f.path() / "s1.ram");
         std::filesystem::create_symlink(f.file("stick/card.ram"), f.path() / "s1.ram");
     },
     "--turbo --seconds 0.2", "could not load FOLDER/s1.ram: the link's file FOLDER/stick/card.ram is missing"},

    // A state with a valid CRC whose fields the machine cannot hold: refused
    // before anything runs, ems.ram and the images left as they were.
    {"StateOfEmsLayout6",
     [](const TempFolder& f) { withSpoiledState(f, [](StateBytes& b) { setField(b, "MACH", 1, 1, 6); }); },
     "--turbo --seconds 0.2 --load-state FOLDER/spoiled.vst", "EMS configuration 6 names no EMS layout"},
    {"StateOfEmsLayout1",
     [](const TempFolder& f) { withSpoiledState(f, [](StateBytes& b) { setField(b, "MACH", 1, 1, 1); }); },
     "--turbo --seconds 0.2 --load-state FOLDER/spoiled.vst", "made with EMS configuration 1"},
    {"StateWithTheCycleCountNearItsWrap",
     [](const TempFolder& f) { withSpoiledState(f, [](StateBytes& b) { setField(b, "TIMR", 0, 4, 0xFFFFFF00); }); },
     "--seconds 0.2 --load-state FOLDER/spoiled.vst", "the cycle count is 4294967040"},

    // Outputs that name an input, a file of the program folder or another
    // output: refused before anything runs.
    {"SaveStateOverTheRom", withRomAndImages, "--turbo --seconds 0.2 --save-state FOLDER/s3.rom",
     "--save-state 'FOLDER/s3.rom' names the program folder's file 'FOLDER/s3.rom'"},
    {"SaveStateOverTheRomInCapitals", withRomAndImages, "--turbo --seconds 0.2 --save-state FOLDER/S3.ROM",
     "--save-state 'FOLDER/S3.ROM' names the program folder's file 'FOLDER/s3.rom'"},
    {"TraceOverTheRom", withRomAndImages, "--turbo --seconds 0.2 --trace FOLDER/s3.rom",
     "--trace 'FOLDER/s3.rom' names the program folder's file"},
    {"PictureOverTheRom", withRomAndImages, "--turbo --seconds 0.2 --lcd-png FOLDER/s3.rom",
     "--lcd-png 'FOLDER/s3.rom' names the program folder's file"},
    {"TraceOverACard", withRomAndImages, "--turbo --seconds 0.2 --trace FOLDER/s1.ram",
     "--trace 'FOLDER/s1.ram' names the program folder's file"},
    {"SaveStateOverACardWithoutSave", withRomAndImages, "--turbo --seconds 0.2 --no-save --save-state FOLDER/s1.ram",
     "--save-state 'FOLDER/s1.ram' names the program folder's file"},
    {"SerialOutputIntoEms", withEms, "--turbo --seconds 0.2 --so FOLDER/ems.ram",
     "--so 'FOLDER/ems.ram' names the program folder's file"},
    {"TraceOverTheStatusFileToCome", withRomAndImages, "--turbo --seconds 0.2 --trace FOLDER/vorna.sta",
     "--trace 'FOLDER/vorna.sta' names the program folder's file"},
    {"TraceOverAStateSlot",
     [](const TempFolder& f) {
         withRomAndImages(f);
         f.write("state-3.vst", {3});
     },
     "--turbo --seconds 0.2 --trace FOLDER/state-3.vst", "names the program folder's file 'FOLDER/state-3.vst'"},
    {"TraceOverASkin",
     [](const TempFolder& f) {
         withRomAndImages(f);
         f.write("e500_l.bmp", {'B', 'M'});
     },
     "--turbo --seconds 0.2 --trace FOLDER/e500_l.bmp", "names the program folder's file 'FOLDER/e500_l.bmp'"},
    {"SaveStateThroughALinkToACard",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::create_symlink("s1.ram", f.path() / "card.vst");
     },
     "--turbo --seconds 0.2 --save-state FOLDER/card.vst", "names the program folder's file 'FOLDER/s1.ram'"},
    {"TraceIntoAHardLinkOfTheRom",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::create_hard_link(f.path() / "s3.rom", f.path() / "rom.copy");
     },
     "--turbo --seconds 0.2 --trace FOLDER/rom.copy", "names the program folder's file 'FOLDER/s3.rom'"},
    {"SaveStateAndTraceIntoOneNewFile", withRomAndImages,
     "--turbo --seconds 0.2 --save-state FOLDER/x.vst --trace FOLDER/x.vst",
     "--trace 'FOLDER/x.vst' names the same file as --save-state 'FOLDER/x.vst'"},
    {"OneNewFileByTwoNames",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::create_directory(f.path() / "sub");
         std::filesystem::create_directory_symlink(".", f.path() / "here");
     },
     "--turbo --seconds 0.2 --lcd-png FOLDER/x.png --trace FOLDER/sub/../here/./x.png",
     "--lcd-png 'FOLDER/x.png' names the same file as --trace 'FOLDER/sub/../here/./x.png'"},
    {"SaveStateOverTheLoadedState", [](const TempFolder& f) { withSpoiledState(f, [](StateBytes&) {}); },
     "--turbo --seconds 0.2 --load-state FOLDER/spoiled.vst --save-state FOLDER/spoiled.vst",
     "--save-state 'FOLDER/spoiled.vst' names the input --load-state 'FOLDER/spoiled.vst'"},
    {"SerialOutputOverTheSerialInput", withRomAndImages,
     "--turbo --seconds 0.2 --si FOLDER/keep.txt --so FOLDER/keep.txt",
     "--so 'FOLDER/keep.txt' names the input --si 'FOLDER/keep.txt'"},
    {"TraceOverTheTypedFile", withRomAndImages,
     "--turbo --seconds 0.2 --type-file FOLDER/keep.txt --trace FOLDER/keep.txt", "names the input --type-file"},
    {"APictureOfTheSeriesLinkedToACard",
     [](const TempFolder& f) {
         withRomAndImages(f);
         std::filesystem::create_directory(f.path() / "pics");
         std::filesystem::create_symlink(f.file("s2.ram"), f.path() / "pics/lcd-000002.png");
     },
     "--turbo --seconds 0.2 --lcd-png-every 50 FOLDER/pics",
     "--lcd-png-every 'FOLDER/pics/lcd-000002.png' names the program folder's file 'FOLDER/s2.ram'"},
    {"PictureOverOneOfTheSeries", withRomAndImages,
     "--turbo --seconds 0.2 --lcd-png-every 50 FOLDER/pics --lcd-png FOLDER/pics/lcd-000001.png",
     "names a picture of --lcd-png-every"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliFailure, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output that fails: written to /dev/full, or into a pipe whose
// reader has gone (| true ends long before the run writes); the images are
// saved all the same. A reader that leaves after the first bytes (| head)
// may or may not have left when the output is written: either way the
// machine is saved and the run does not die of SIGPIPE.
TEST(CliStandardOutput, FailureIsReportedAfterTheSave) {
    struct Case {
        const char* into;
        bool mustFail;
    } const cases[] = {{"> /dev/full", true}, {"| true", true}, {"| head -c 10 > /dev/null", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.into);
        TempFolder folder;
        withRom(folder);
        const std::string command = std::string("'") + VORNA_BIN_DIR + "/vorna-cli' --folder '" + folder.folder() +
                                    "' --turbo --seconds 0.5 --lcd-text --state 2> '" + folder.file("cli.err") + "' " +
                                    c.into;
        // With pipefail the status is vorna-cli's, not that of the reader.
        const std::string wrapped = "bash -c \"set -o pipefail; " + command + "\"";
        const int raw = std::system(wrapped.c_str());
        const std::string err = slurp(folder.file("cli.err"));
        ASSERT_TRUE(WIFEXITED(raw)) << err;  // not killed by SIGPIPE
        if (c.mustFail) {
            EXPECT_EQ(WEXITSTATUS(raw), 1) << err;
            EXPECT_NE(err.find("could not write standard output"), std::string::npos) << err;
        } else {
            EXPECT_LE(WEXITSTATUS(raw), 1) << err;
        }
        EXPECT_EQ(std::filesystem::file_size(folder.file("s1.ram")), 256u * 1024) << err;
        EXPECT_EQ(std::filesystem::file_size(folder.file("s2.ram")), 256u * 1024) << err;
    }
}

// A run killed while saving leaves its temporary files; the next start on
// the folder removes them (and only them), saying so in the log.
TEST(CliStaleTemporaries, TheNextStartRemovesThoseOfAKilledSave) {
    TempFolder folder;
    withRomAndImages(folder);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    const std::string left = "s1.ram." + std::to_string(child) + "-abc-0.tmp";
    folder.write(left, std::vector<unsigned char>(1000, 0x11));
    folder.write("s1.ram.tmp", {'u', 's', 'e', 'r'});
    const CliResult r = runCli(folder, "--turbo --seconds 0.2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("removed " + left + ", left by a run that ended while saving"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.exists(left));
    EXPECT_EQ(folder.read("s1.ram.tmp"), (std::vector<unsigned char>{'u', 's', 'e', 'r'}));
}

// INT, TERM and HUP end a long run as a normal stop: the images are saved
// and the exit status is 0.
TEST(CliSignals, EachQuitSignalSavesTheMachine) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        withRom(folder);
        CliProcess run(folder, "--seconds 600");
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForError("SIO initializing...done.")) << run.err();
        EXPECT_EQ(run.stop(signal), 0) << run.err();
        for (const char* name : {"s1.ram", "s2.ram"})
            EXPECT_EQ(std::filesystem::file_size(folder.file(name)), 256u * 1024) << name << "\n" << run.err();
    }
}

// A watchpoint over the whole address space makes every step compare a
// megabyte: a slice takes many seconds, yet a quit signal ends the run after
// the step in progress, and the machine is saved as usual.
TEST(CliSignals, QuitSignalEndsAWholeSpaceWatchAtOnce) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
    CliProcess run(folder, "--turbo --seconds 600 --watch 0:100000");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForError("SIO initializing...done.")) << run.err();
    kill(run.processId(), SIGTERM);
    // Generous: without the per-step test one slice alone takes far longer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.running() && std::chrono::steady_clock::now() < limit) usleep(10000);
    ASSERT_FALSE(run.running()) << "the run went on after SIGTERM";
    EXPECT_EQ(run.stop(), 0) << run.err();
    for (const char* name : {"s1.ram", "s2.ram"})
        EXPECT_EQ(std::filesystem::file_size(folder.file(name)), 256u * 1024) << name << "\n" << run.err();
}

}  // namespace
}  // namespace vorna::test
