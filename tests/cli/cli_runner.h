// Runs the vorna-cli program on a temporary folder, and builds the system ROM
// images it runs from assembly source.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "support/temp_folder.h"

namespace vorna::test {

struct CliResult {
    int status = -1;  // exit status, -1 if the program did not exit normally
    std::string out, err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// PROGRAM --folder FOLDER ARGUMENTS for the shell, with standard output and
// error going to files of the folder (cli.out and cli.err, or the names
// given).
inline std::string programCommand(const std::string& program, const TempFolder& folder, const std::string& arguments,
                                  const std::string& outName = "cli.out", const std::string& errName = "cli.err") {
    return std::string("'") + VORNA_BIN_DIR + "/" + program + "' --folder '" + folder.folder() + "' " + arguments +
           " > '" + folder.file(outName) + "' 2> '" + folder.file(errName) + "'";
}

// Runs PROGRAM --folder FOLDER ARGUMENTS to its end.
inline CliResult runProgram(const std::string& program, const TempFolder& folder, const std::string& arguments) {
    CliResult r;
    const int raw = std::system(programCommand(program, folder, arguments).c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(folder.file("cli.out"));
    r.err = slurp(folder.file("cli.err"));
    return r;
}

// vorna-cli --folder FOLDER ARGUMENTS, with standard output and error caught
// in files of the folder.
inline CliResult runCli(const TempFolder& folder, const std::string& arguments) {
    return runProgram("vorna-cli", folder, arguments);
}

// vorna-cli (or another program) --folder FOLDER ARGUMENTS running beside
// the test, its standard output and error in held.out and held.err of the
// folder. Killed at the latest when the object ends.
class CliProcess {
public:
    CliProcess(const TempFolder& folder, const std::string& arguments, const std::string& program = "vorna-cli")
        : folder(folder) {
        const std::string command = "exec " + programCommand(program, folder, arguments, "held.out", "held.err");
        const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) pid = -1;
    }
    ~CliProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid > 0; }
    std::string err() const { return slurp(folder.file("held.err")); }
    // Waits until the program's standard error holds text; false if the
    // program ended first or a minute passed.
    bool waitForError(const std::string& text) {
        for (int i = 0; i < 6000; ++i) {
            if (err().find(text) != std::string::npos) return true;
            if (pid <= 0 || waitpid(pid, &status, WNOHANG) != 0) {
                pid = -1;
                return err().find(text) != std::string::npos;
            }
            usleep(10000);
        }
        return false;
    }
    // Ends the program with a signal (SIGTERM by default) and returns its
    // exit status (-1 if it did not exit normally).
    int stop(int signal = SIGTERM) {
        if (pid > 0) {
            kill(pid, signal);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t processId() const { return pid; }
    // Whether the program still runs (an ended one is reaped).
    bool running() {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) != 0) pid = -1;
        return pid > 0;
    }

private:
    const TempFolder& folder;
    pid_t pid = -1;
    int status = -1;
};

// A 256 KB system ROM image (0xC0000-0xFFFFF) from source that defines the
// label start in 0xC0000-0xCFFFF. Appended: the version byte 1.0 and the reset
// vector pointing at start, which the RESET instruction the CPU runs first
// (address 0 reads 0xFF) loads into PC.
inline std::vector<unsigned char> romImage(const std::string& source) {
    const std::string trailer =
        "\n"
        "        ORG 0FFFF0H\n"
        "        DB 1, 0                 ; ROM version 1.0: a 256 KB image\n"
        "        ORG 0FFFFDH\n"
        "        DW start-0C0000H        ; reset vector, 20 bits, low byte first\n"
        "        DB 0CH\n";
    AssemblyOptions options;
    options.fileName = "rom.s";
    options.window = true;
    options.base = 0xC0000;
    options.size = 0x40000;
    const Assembly assembly = assemble(source + trailer, options);
    if (!assembly.ok) {
        ADD_FAILURE() << "the test ROM does not assemble: " << assembly.errors.front();
        return {};
    }
    const std::vector<uint8_t> image = assembly.image(0xC0000, 0x40000);
    return std::vector<unsigned char>(image.begin(), image.end());
}

// Writes romImage(source) into the folder as s3.rom; false if it does not
// assemble.
inline bool writeRom(const TempFolder& folder, const std::string& source) {
    const std::vector<unsigned char> rom = romImage(source);
    if (rom.empty()) return false;
    folder.write("s3.rom", rom);
    return true;
}

}  // namespace vorna::test
