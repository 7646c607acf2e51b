// The served disk read by a real FAT reader: all 1024 sectors fetched through
// the protocol, a FAT12 boot sector for 128-byte sectors in front, listed and
// extracted with mtools.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "plink_fixture.h"

namespace vorna::test {
namespace {

using PlinkFatReader = PlinkTest;

// Returns what the command prints on standard output, read through a pipe in chunks of up to 512
// bytes. The exit status is dropped and a failed popen gives an empty string, so callers must
// judge a tool by its text or by the files it leaves.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// Keeps blanks in a path from splitting the shell argument; the path itself must hold no single
// quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// One reserved sector, one FAT of 12 sectors, 128 root entries, 1025
// sectors of 128 bytes, media 0xF0: the served disk starts at sector 1.
std::vector<uint8_t> bootSector() {
    std::vector<uint8_t> boot(128, 0);
    // Two-byte fields have the low byte first: 0x80, 0x00 is 128 and 0x01, 0x04 is 1025. The 128
    // root entries of 32 bytes fill 32 sectors, so data begins at image sector 1 + 12 + 32 = 45,
    // which is served sector 44.
    const uint8_t head[] = {0xEB, 0x3C, 0x90, 'V', 'O', 'R', 'N', 'A', ' ', ' ', ' ', 0x80, 0x00,  // bytes per sector
                            0x01,                     // sectors per cluster
                            0x01, 0x00,               // reserved sectors
                            0x01,                     // tables
                            0x80, 0x00,               // root entries
                            0x01, 0x04,               // sectors
                            0xF0,                     // media
                            0x0C, 0x00,               // sectors per table
                            0x01, 0x00, 0x01, 0x00};  // sectors per track, heads
    std::copy(std::begin(head), std::end(head), boot.begin());
    return boot;
}

TEST_F(PlinkFatReader, MtoolsListsAndExtractsTheServedFiles) {
    if (std::system("command -v mdir >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mtools (mdir, mcopy) is not installed; 'make test' installs it";

    struct HostFile {
        const char* host;
        const char* disk;
        size_t size;
    };
    // The sizes sit around the 128-byte cluster: none, one byte, one short of a cluster, exactly
    // two clusters, and 20000 bytes, which need 157. The name a.b.c must lose its middle part.
    const HostFile hostFiles[] = {
        {"readme.txt", "README.TXT", 300}, {"empty.dat", "EMPTY.DAT", 0}, {"exact.bin", "EXACT.BIN", 256},
        {"big.bin", "BIG.BIN", 20000},     {"a.b.c", "A.C", 1},           {"noext", "NOEXT", 127},
    };
    std::vector<std::string> selection;
    for (size_t k = 0; k < std::size(hostFiles); ++k) {
        // A different seed for each file makes swapped contents show up in the final comparison.
        files.write(hostFiles[k].host, pattern(hostFiles[k].size, static_cast<unsigned>(k + 3)));
        selection.push_back(files.file(hostFiles[k].host));
    }
    // This must come before the start, which builds the directory entry that mdir later shows.
    setLocalTime(files.file("readme.txt"), 2007, 5, 12, 14, 30, 20);
    ASSERT_TRUE(plink.plinkStart(selection));

    std::vector<uint8_t> image = bootSector();
    for (int s = 0; s < 1024; ++s) {
        const auto answer = readSector(s);
        ASSERT_EQ(answer.size(), 129u) << s;
        // The 129th byte is the protocol's trailer and no part of the sector, so it is left out of
        // the image.
        image.insert(image.end(), answer.begin(), answer.begin() + 128);
    }
    ASSERT_EQ(image.size(), 1025u * 128);
    TempFolder work;
    work.write("disk.img", image);
    const std::string disk = quoted(work.file("disk.img"));

    const std::string bare = run("MTOOLS_SKIP_CHECK=1 mdir -b -i " + disk + " :: 2>/dev/null");
    std::set<std::string> listed;
    for (size_t at = 0; at < bare.size();) {
        size_t end = bare.find('\n', at);
        if (end == std::string::npos) end = bare.size();
        // Empty lines are skipped, and a last line without a newline still counts.
        if (end > at) listed.insert(bare.substr(at, end - at));
        at = end + 1;
    }
    std::set<std::string> expected;
    for (const HostFile& f : hostFiles) expected.insert(std::string("::/") + f.disk);
    EXPECT_EQ(listed, expected) << bare;

    const std::string listing = run("MTOOLS_SKIP_CHECK=1 mdir -i " + disk + " :: 2>/dev/null");
    bool readmeLine = false;
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, end - at);
        // The blanks around 300 keep a longer number that contains 300 from passing as the size.
        if (line.rfind("README", 0) == 0)
            readmeLine = line.find("TXT") != std::string::npos && line.find(" 300 ") != std::string::npos &&
                         line.find("2007-05-12") != std::string::npos && line.find("14:30") != std::string::npos;
        at = end + 1;
    }
    EXPECT_TRUE(readmeLine) << listing;

    for (const HostFile& f : hostFiles) {
        SCOPED_TRACE(f.disk);
        const std::string out = work.file(std::string("out-") + f.host);
        // The result of mcopy is not looked at; a failed copy shows as a missing output file
        // below.
        run("MTOOLS_SKIP_CHECK=1 mcopy -i " + disk + " ::" + f.disk + " " + quoted(out) + " 2>/dev/null");
        ASSERT_TRUE(std::filesystem::exists(out));
        EXPECT_EQ(work.read(std::string("out-") + f.host), files.read(f.host));
    }
}

}  // namespace
}  // namespace vorna::test
