// vorna-cli --plink on a program that acts as the pocket computer's disk
// driver: it reads sectors of the PLINK disk over the serial port, creates a
// file on it, and disconnects, upon which the server writes the file back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

// Sector requests go out through TXD byte by byte ('R' or 'W', then the
// sector number, low byte first); each answer byte stands in RXD, and every
// read of RXD brings the next one while KOH bit 5 is set. The disk holds
// README.TXT (300 bytes: clusters 2-4) and, served from a second folder,
// perhaps PROG.BAS (100 bytes: cluster 5). The new file NEW.DAT takes the
// directory entry NEWENT and the first free cluster NEWCLU (sector NEWCLU +
// 42); the table bytes NEWFAT+FATAT and the one after it end its chain. The
// first data sector of the last served file (LASTSEC) is read as well.
const char* const diskDriver = R"(
KOH     EQU 0F1H                ; bit 5 lets the receive step deliver bytes
RXD     EQU 0F9H                ; byte from the server
TXD     EQU 0FAH                ; byte to the server
SECTOR  EQU 10H                 ; internal RAM: sector number of a request

DIR     EQU 80100H              ; directory sector 12 as read (129 bytes)
FAT     EQU 80200H              ; allocation table sector 0 as read (129 bytes)
NEWDIR  EQU 80300H              ; the directory sector to write
NEWFAT  EQU 80400H              ; the table sector to write
DIR2    EQU 80500H              ; directory sector 12 read after the writes
ACKS    EQU 80600H              ; the answer byte of each write
DATA    EQU 80700H              ; sector LASTSEC as read (129 bytes)

        ORG 0C0000H
start:  MV (KOH),20H             ; open the receive gate
        MVW (SECTOR),12         ; read the first directory sector
        MV X,DIR
        CALL read
        MVW (SECTOR),0          ; read the first sector of the table
        MV X,FAT
        CALL read
        MVW (SECTOR),LASTSEC    ; the last served file's first sector
        MV X,DATA
        CALL read

        MV X,DIR                ; the directory with entry 1 (offset 32) for
        MV Y,NEWDIR             ; NEW.DAT
        MV I,130
        CALL copy
        MV X,newentry
        MV Y,NEWDIR+NEWENT
        MV I,32
        CALL copy
        MV X,FAT                ; the table with entry NEWCLU at 0FF0H, the
        MV Y,NEWFAT             ; end of the new file's chain
        MV I,130
        CALL copy
        MV A,FATV1
        MV [NEWFAT+FATAT],A
        MV A,FATV2
        MV [NEWFAT+FATAT+1],A

        MV Y,ACKS
        MVW (SECTOR),NEWCLU+42  ; the file's data in its cluster
        MV X,text
        CALL write
        MVW (SECTOR),0          ; the table
        MV X,NEWFAT
        CALL write
        MVW (SECTOR),12         ; the directory
        MV X,NEWDIR
        CALL write

        MVW (SECTOR),12         ; the directory as the server now has it
        MV X,DIR2
        CALL read
        MV (TXD),'D'            ; disconnect: the server writes NEW.DAT back
        OFF

; copy: copies I bytes from [X] to [Y].
copy:   MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ copy
        RET

; read: sends 'R' and the sector number, stores the 129 answer bytes (the
; sector and one trailer byte) from [X] on.
read:   MV (TXD),'R'
        MV (TXD),(SECTOR)
        MV (TXD),(SECTOR+1)
        MV I,129
rbyte:  MV [X++],(RXD)
        DEC I
        JRNZ rbyte
        RET

; write: sends 'W', the sector number and 130 bytes from [X] (the sector and
; two trailer bytes), then stores the server's answer byte at [Y++].
write:  MV (TXD),'W'
        MV (TXD),(SECTOR)
        MV (TXD),(SECTOR+1)
        MV I,130
wbyte:  MV (TXD),[X++]
        DEC I
        JRNZ wbyte
        MV [Y++],(RXD)
        RET

newentry:
        DB 'NEW     DAT'            ; name and extension, padded with blanks
        DB 20H                      ; archive only: a file to write back
        DB 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        DW 0, 0                     ; time, date
        DW NEWCLU                   ; first cluster
        DW TEXTLEN, 0               ; size in bytes
text:   DB 'Written by the pocket computer over PLINK.', 13, 10
TEXTLEN EQU $-text
        DS 130-TEXTLEN              ; the rest of the sector and the trailer
)";

const std::string newText = "Written by the pocket computer over PLINK.\r\n";

std::vector<unsigned char> bytesAt(const std::vector<unsigned char>& ram, size_t offset, size_t count) {
    return std::vector<unsigned char>(ram.begin() + offset, ram.begin() + offset + count);
}

// Sets the file's last-write time to a local time.
void setLocalWriteTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    const utimbuf times{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// A run of the driver: with or without its disconnect, on one served file
// or on files from two folders.
struct DriverCase {
    bool disconnect;
    bool twoFolders;
};

// The driver's source for a case.
std::string driverSource(const DriverCase& c) {
    // Entry 5 is odd (high nibble of byte 7 and byte 8), entry 6 even (byte 9
    // and the low nibble of byte 10); README.TXT's end mark keeps the low
    // nibble 0FH of byte 7.
    std::string source = c.twoFolders ? "NEWENT  EQU 64\nNEWCLU  EQU 6\nFATAT   EQU 9\nFATV1   EQU 0F0H\n"
                                        "FATV2   EQU 0FH\nLASTSEC EQU 47\n"
                                      : "NEWENT  EQU 32\nNEWCLU  EQU 5\nFATAT   EQU 7\nFATV1   EQU 0FH\n"
                                        "FATV2   EQU 0FFH\nLASTSEC EQU 44\n";
    source += diskDriver;
    if (!c.disconnect) {
        const std::string line = "MV (TXD),'D'";
        source.replace(source.find(line), line.size(), "NOP         ");
    }
    return source;
}

// A 32-byte directory entry: name, read-only and archive, time and date,
// first cluster and size.
void putEntry(std::vector<unsigned char>& sector, size_t at, const std::string& name, uint16_t time, uint16_t date,
              uint16_t cluster, uint16_t size) {
    std::copy(name.begin(), name.end(), sector.begin() + at);
    sector[at + 11] = 0x21;
    sector[at + 22] = time & 0xFF, sector[at + 23] = time >> 8;
    sector[at + 24] = date & 0xFF, sector[at + 25] = date >> 8;
    sector[at + 26] = static_cast<unsigned char>(cluster);
    sector[at + 28] = size & 0xFF, sector[at + 29] = size >> 8;
}

class CliPlink : public ::testing::TestWithParam<DriverCase> {};

TEST_P(CliPlink, DiskDriverReadsSectorsAndCreatesAFileThatIsWrittenBack) {
    const DriverCase c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, driverSource(c)));
    std::filesystem::create_directory(folder.path() / "host");
    std::vector<unsigned char> readme;
    for (int i = 0; i < 300; ++i) readme.push_back(static_cast<unsigned char>('a' + i % 26));
    folder.write("host/readme.txt", readme);
    setLocalWriteTime(folder.file("host/readme.txt"), 2007, 5, 12, 14, 30, 20);
    std::string plink = "--plink '" + folder.file("host/readme.txt") + "'";
    std::vector<unsigned char> program;
    if (c.twoFolders) {
        std::filesystem::create_directories(folder.path() / "other" / "deeper");
        for (int i = 0; i < 100; ++i) program.push_back(static_cast<unsigned char>('0' + i % 10));
        folder.write("other/deeper/prog.bas", program);
        setLocalWriteTime(folder.file("other/deeper/prog.bas"), 2010, 1, 2, 3, 4, 6);
        plink += " --plink '" + folder.file("other/deeper/prog.bas") + "'";
    }

    const CliResult r = runCli(folder, plink + " --until-off --turbo --state");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OFF=1"), std::string::npos) << r.out;

    // The directory sector: the README.TXT entry (14:30:20 = 73CAH,
    // 2007-05-12 = 36ACH, cluster 2, 300 bytes), then PROG.BAS when served
    // (03:04:06 = 1883H, 2010-01-02 = 3C22H, cluster 5, 100 bytes), the other
    // entries unused; then the trailer, the first byte of sector 13.
    std::vector<unsigned char> directory(129, 0);
    putEntry(directory, 0, "README  TXT", 0x73CA, 0x36AC, 2, 300);
    if (c.twoFolders) putEntry(directory, 32, "PROG    BAS", 0x1883, 0x3C22, 5, 100);
    // The table: entry 0 = 0F0H, 1 = 0, 2 -> 3, 3 -> 4, 4 = 0FF0H (end), 5 =
    // 0FF0H when PROG.BAS has it, packed twelve bits each; the trailer is the
    // first byte of sector 1.
    std::vector<unsigned char> table(129, 0);
    const unsigned char packed[] = {0xF0, 0x00, 0x00, 0x03, 0x40, 0x00, 0xF0, 0x0F, 0xFF};
    std::copy(std::begin(packed), std::end(packed) - (c.twoFolders ? 0 : 1), table.begin());
    // After the writes the directory also holds the entry as the program wrote it.
    std::vector<unsigned char> after = directory;
    const size_t entry = c.twoFolders ? 64 : 32;
    const std::string newName = "NEW     DAT";
    std::copy(newName.begin(), newName.end(), after.begin() + entry);
    after[entry + 11] = 0x20;
    after[entry + 26] = c.twoFolders ? 6 : 5;
    after[entry + 28] = static_cast<unsigned char>(newText.size());
    // The first sector of the last served file, zeros after its end.
    const std::vector<unsigned char>& last = c.twoFolders ? program : readme;
    std::vector<unsigned char> data(last.begin(), last.begin() + std::min<size_t>(last.size(), 128));
    data.resize(128, 0);

    const auto ram = folder.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(bytesAt(ram, 0x100, 129), directory);
    EXPECT_EQ(bytesAt(ram, 0x200, 129), table);
    EXPECT_EQ(bytesAt(ram, 0x500, 129), after);
    EXPECT_EQ(bytesAt(ram, 0x600, 4), (std::vector<unsigned char>{0, 0, 0, 0xFF}));  // three answers 0
    EXPECT_EQ(bytesAt(ram, 0x700, 128), data);

    // Written back beside the first served file; the served files stay as
    // they were, and nothing is written beside the second one.
    EXPECT_EQ(slurp(folder.file("host/NEW.DAT")), newText);
    EXPECT_EQ(folder.read("host/readme.txt"), readme);
    EXPECT_FALSE(folder.exists("NEW.DAT"));
    if (c.twoFolders) {
        EXPECT_EQ(folder.read("other/deeper/prog.bas"), program);
        EXPECT_FALSE(folder.exists("other/deeper/NEW.DAT"));
        EXPECT_NE(r.err.find("Reading \"" + folder.file("other/deeper/prog.bas") + "\" ... done\n"), std::string::npos)
            << r.err;
    }

    for (const std::string& line : {
             "Reading \"" + folder.file("host/readme.txt") + "\" ... done\n",
             std::string("\nPlink server started.\n"),
             std::string("\nPlink server halted. Syncing...\n"),
             "Writing \"" + folder.file("host/NEW.DAT") + "\" ... done\ndone.\n",
         }) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\nin the log:\n" << r.err;
    }
    // The disconnect stops the server while the machine runs; otherwise the
    // emulation stop does, after the serial port's "RFS exit".
    const size_t halted = r.err.find("Plink server halted."), rfsExit = r.err.find("RFS exit\n");
    ASSERT_NE(rfsExit, std::string::npos) << r.err;
    EXPECT_EQ(halted < rfsExit, c.disconnect) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runs, CliPlink,
                         ::testing::Values(DriverCase{true, false}, DriverCase{false, false}, DriverCase{true, true},
                                           DriverCase{false, true}),
                         [](const auto& info) {
                             return std::string(info.param.disconnect ? "DriverDisconnects" : "EmulationStopEnds") +
                                    (info.param.twoFolders ? "TwoFolders" : "OneFile");
                         });

}  // namespace
}  // namespace vorna::test
