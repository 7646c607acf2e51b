// Runs the vorna-cli program on a temporary folder, and builds the system ROM
// images it runs from assembly source.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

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

// vorna-cli --folder FOLDER ARGUMENTS, with standard output and error caught
// in files of the folder.
inline CliResult runCli(const TempFolder& folder, const std::string& arguments) {
    const std::string out = folder.file("cli.out"), err = folder.file("cli.err");
    const std::string command = std::string("'") + VORNA_BIN_DIR + "/vorna-cli' --folder '" + folder.folder() +
                                "' " + arguments + " > '" + out + "' 2> '" + err + "'";
    CliResult r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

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
