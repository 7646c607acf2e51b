// vorna-cli --plink on a program that acts as the pocket computer's disk
// driver: it reads sectors of the PLINK disk over the serial port, creates a
// file on it, and disconnects, upon which the server writes the file back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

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
// README.TXT (300 bytes: clusters 2-4), so cluster 5 (sector 47) is the first
// free one, which the new file NEW.DAT takes.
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

        ORG 0C0000H
start:  MV (KOH),20H             ; open the receive gate
        MVW (SECTOR),12         ; read the first directory sector
        MV X,DIR
        CALL read
        MVW (SECTOR),0          ; read the first sector of the table
        MV X,FAT
        CALL read

        MV X,DIR                ; the directory with entry 1 (offset 32) for
        MV Y,NEWDIR             ; NEW.DAT
        MV I,130
        CALL copy
        MV X,newentry
        MV Y,NEWDIR+32
        MV I,32
        CALL copy
        MV X,FAT                ; the table with entry 5 (odd: high nibble of
        MV Y,NEWFAT             ; byte 7 and byte 8) at 0FF0H, the end of the
        MV I,130                ; new file's chain
        CALL copy
        MV A,0FFH
        MV [NEWFAT+8],A

        MV Y,ACKS
        MVW (SECTOR),47         ; the file's data in cluster 5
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
        DW 5                        ; first cluster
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

// The driver's source, with or without its disconnect.
std::string driverSource(bool disconnect) {
    std::string source = diskDriver;
    if (!disconnect) {
        const std::string line = "MV (TXD),'D'";
        source.replace(source.find(line), line.size(), "NOP         ");
    }
    return source;
}

void runDiskDriver(bool disconnect) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, driverSource(disconnect)));
    std::filesystem::create_directory(folder.path() / "host");
    std::vector<unsigned char> readme;
    for (int i = 0; i < 300; ++i) readme.push_back(static_cast<unsigned char>('a' + i % 26));
    folder.write("host/readme.txt", readme);
    setLocalWriteTime(folder.file("host/readme.txt"), 2007, 5, 12, 14, 30, 20);

    const CliResult r = runCli(folder, "--plink '" + folder.file("host/readme.txt") + "' --until-off --turbo --state");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OFF=1"), std::string::npos) << r.out;

    // The directory sector: the README.TXT entry (read-only and archive,
    // 14:30:20 = 73CAH, 2007-05-12 = 36ACH, cluster 2, 300 bytes), the other
    // three entries unused; then the trailer, the first byte of sector 13.
    std::vector<unsigned char> directory(129, 0);
    const std::string name = "README  TXT";
    std::copy(name.begin(), name.end(), directory.begin());
    directory[11] = 0x21;
    directory[22] = 0xCA, directory[23] = 0x73;
    directory[24] = 0xAC, directory[25] = 0x36;
    directory[26] = 2;
    directory[28] = 0x2C, directory[29] = 0x01;
    // The table: entry 0 = 0F0H, 1 = 0, 2 -> 3, 3 -> 4, 4 = 0FF0H (end), packed
    // twelve bits each; the trailer is the first byte of sector 1.
    std::vector<unsigned char> table(129, 0);
    const unsigned char packed[] = {0xF0, 0x00, 0x00, 0x03, 0x40, 0x00, 0xF0, 0x0F};
    std::copy(std::begin(packed), std::end(packed), table.begin());
    // After the writes the directory also holds entry 1 as the program wrote it.
    std::vector<unsigned char> after = directory;
    const std::string newName = "NEW     DAT";
    std::copy(newName.begin(), newName.end(), after.begin() + 32);
    after[32 + 11] = 0x20;
    after[32 + 26] = 5;
    after[32 + 28] = static_cast<unsigned char>(newText.size());

    const auto ram = folder.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(bytesAt(ram, 0x100, 129), directory);
    EXPECT_EQ(bytesAt(ram, 0x200, 129), table);
    EXPECT_EQ(bytesAt(ram, 0x500, 129), after);
    EXPECT_EQ(bytesAt(ram, 0x600, 4), (std::vector<unsigned char>{0, 0, 0, 0xFF}));  // three answers 0

    // Written back beside the served file, which stays as it was.
    EXPECT_EQ(slurp(folder.file("host/NEW.DAT")), newText);
    EXPECT_EQ(folder.read("host/readme.txt"), readme);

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
    EXPECT_EQ(halted < rfsExit, disconnect) << r.err;
}

TEST(CliPlink, DiskDriverReadsSectorsAndCreatesAFileThatIsWrittenBack) {
    {
        SCOPED_TRACE("the driver disconnects");
        runDiskDriver(true);
    }
    SCOPED_TRACE("the emulation stop ends the server");
    runDiskDriver(false);
}

}  // namespace
}  // namespace vorna::test
