// The byte protocol: read and write requests, disconnect, start and stop.
#include "plink_fixture.h"

namespace vorna::test {
namespace {

using PlinkProtocol = PlinkTest;

using Activities = std::vector<PlinkActivity>;

// The directory starts at image offset 0x600, which is 12 * 128, and an entry takes 32 bytes, so
// one sector holds four. Five files are needed to put an entry at the start of sector 13.
TEST_F(PlinkProtocol, ReadOfSector12GivesFourEntriesAndTheNextSectorsFirstByte) {
    std::vector<std::string> selection;
    for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"}) {
        files.write(name, pattern(20));
        selection.push_back(files.file(name));
    }
    ASSERT_TRUE(plink.plinkStart(selection));
    const auto answer = readSector(12);
    ASSERT_EQ(answer.size(), 129u);
    for (int k = 0; k < 128; ++k) EXPECT_EQ(answer[k], plink.image[0x600 + k]) << k;
    EXPECT_EQ(answer[0], 'O');
    EXPECT_EQ(answer[96], 'F');   // the fourth entry
    EXPECT_EQ(answer[128], 'F');  // FIVE, the first entry of sector 13
    EXPECT_EQ(plink.state, PlinkServer::Idle);
    // The 129 bytes use up the answer, so asking for more must give nothing until a new request
    // arrives.
    EXPECT_EQ(plink.plinkNextByte(), std::nullopt);
    EXPECT_EQ(capture.plinkActivities(), (Activities{PlinkActivity::Reading, PlinkActivity::Idle}));
}

TEST_F(PlinkProtocol, ReadTrailerBytes) {
    ASSERT_TRUE(plink.plinkStart({}));
    // The marks go straight into the image, at the first bytes of sectors 43 and 42, where a read
    // of the sector before should pick them up as its trailer.
    plink.image[43 * 128] = 0x43;
    plink.image[42 * 128] = 0x42;
    EXPECT_EQ(readSector(41)[128], 0x42);
    // Sector 43 is the last one before the data area, which starts at sector 44, so its trailer is
    // 0 and not a byte of the next sector.
    EXPECT_EQ(readSector(43)[128], 0);
    // A data sector keeps the trailer left from before.
    EXPECT_EQ(readSector(42)[128], 0x43);
    EXPECT_EQ(readSector(500)[128], 0x43);
    // The trailer bytes of a write land in the same buffer that answers use. The first of them,
    // 0x99, therefore replaces 0x43 as the trailer of the next data sector read.
    writeSector(500, pattern(128), 0x99, 0x98);
    const auto answer = readSector(500);
    EXPECT_EQ(answer[128], 0x99);
    // Sector 0 is the start of the table.
    const auto table = readSector(0);
    ASSERT_EQ(table.size(), 129u);
    EXPECT_EQ(table[0], 0xF0);
    EXPECT_EQ(table[1], 0);
}

TEST_F(PlinkProtocol, WriteToSector44StoresThe128DataBytes) {
    ASSERT_TRUE(plink.plinkStart({}));
    const auto data = pattern(128, 5);
    // The sector number comes low byte first: 0x2C, 0x00 is 44, the first data sector. The third
    // byte completes the header and moves the server to Receiving.
    send({'W', 0x2C, 0x00});
    EXPECT_EQ(plink.state, PlinkServer::Receiving);
    for (size_t k = 0; k < 128; ++k) {
        plink.plinkReceiveByte(data[k]);
        EXPECT_EQ(plink.plinkNextByte(), std::nullopt);  // nothing is offered while receiving
    }
    // A write ends after 130 bytes, not 128. Going idle one byte early would make the second
    // trailer byte look like a new command.
    plink.plinkReceiveByte(0x11);
    EXPECT_EQ(plink.state, PlinkServer::Receiving);
    plink.plinkReceiveByte(0x22);
    EXPECT_EQ(plink.state, PlinkServer::Idle);
    EXPECT_EQ(plink.pendingByte, std::nullopt);
    EXPECT_EQ(plink.plinkNextByte(), std::nullopt);
    ASSERT_NE(plink.dataSector(0), nullptr);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plink.dataSector(0)));
    EXPECT_EQ(capture.plinkActivities(), (Activities{PlinkActivity::Writing, PlinkActivity::Idle}));
    // Reading the sector back checks the other direction, so storing and serving agree on where
    // sector 44 lives.
    const auto answer = readSector(44);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), answer.begin()));
}

TEST_F(PlinkProtocol, WriteToSector0ChangesTheTable) {
    ASSERT_TRUE(plink.plinkStart({}));
    std::vector<uint8_t> table(plink.image, plink.image + 128);
    // Two 12-bit entries share three bytes. Entry 2 is 0xBC with the low half of 0x3A on top,
    // 0xABC; entry 3 is the high half of 0x3A with 0x12 above it, 0x123.
    table[3] = 0xBC, table[4] = 0x3A, table[5] = 0x12;
    writeSector(0, table);
    EXPECT_EQ(plink.getFatEntry(2), 0xABCu);
    EXPECT_EQ(plink.getFatEntry(3), 0x123u);
    EXPECT_EQ(plink.image[128], 0);  // the trailer bytes are not stored
}

TEST_F(PlinkProtocol, BytesWhileSendingAreIgnored) {
    files.write("a.txt", pattern(200));
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    // An undisturbed read of the same sector serves as the reference for the disturbed one below.
    const auto expected = readSector(44);
    send({'R', 44, 0});
    std::vector<int> answer;
    // The port may already have moved the first byte to RXD; position is then 1 and plinkNextByte
    // would start with the second byte.
    if (plink.position == 1) answer.push_back(cpu.imem.bytes[InternalRam::RXD]);
    while (answer.size() < 129) {
        // These bytes include all three commands. A 'D' taken seriously would stop the server in
        // the middle of the answer, and a 'W' would start a write, so the answer has to match the
        // reference to the last byte.
        send({'W', 'D', 'R', 0x00, 0x01});
        const std::optional<uint8_t> b = plink.plinkNextByte();
        ASSERT_TRUE(b.has_value());
        answer.push_back(*b);
    }
    EXPECT_EQ(answer, expected);
    EXPECT_TRUE(serial.plinkActive());
    EXPECT_EQ(plink.state, PlinkServer::Idle);
}

TEST_F(PlinkProtocol, OtherBytesWhileIdleAreIgnored) {
    ASSERT_TRUE(plink.plinkStart({}));
    // Commands are upper case: the lower-case letters must not start a request or a disconnect,
    // and no activity may be reported for them.
    send({0x00, 'r', 'w', 'd', 0xFF, 0x45});
    EXPECT_EQ(plink.state, PlinkServer::Idle);
    EXPECT_TRUE(capture.plinkActivities().empty());
    EXPECT_TRUE(plink.isRunning());
}

TEST_F(PlinkProtocol, DisconnectWritesBackNewFilesAndStops) {
    files.write("host.txt", pattern(50));
    ASSERT_TRUE(plink.plinkStart({files.file("host.txt")}));
    // The pocket computer creates DATA (300 bytes at clusters 3-5) and three
    // entries that are not written back.
    const auto content = pattern(300, 9);
    // Cluster n lies in sector n + 42, so clusters 3 to 5 are sectors 45 to 47. The last piece has
    // 300 - 256 = 44 bytes, and writeSector fills the rest with zeros.
    for (int c = 0; c < 3; ++c)
        writeSector(45 + c,
                    std::vector<uint8_t>(content.begin() + c * 128, content.begin() + std::min(300, c * 128 + 128)));
    // Both sectors are copied, changed and sent back whole, as a sector write replaces all 128
    // bytes. Starting from the served contents keeps the entry and the chain of HOST.TXT intact.
    std::vector<uint8_t> table(plink.image, plink.image + 128);
    std::vector<uint8_t> directory(plink.image + 0x600, plink.image + 0x680);
    {
        // A server of its own builds the table with the disk's own packing.
        CaptureHost scratchHost;
        const auto scratchMachine = std::make_unique<Machine>(scratchHost);
        const auto scratchServer = std::make_unique<PlinkServer>(*scratchMachine);
        PlinkServer& scratch = *scratchServer;
        std::copy(table.begin(), table.end(), scratch.image);
        // The chain runs 3, 4, 5 and ends with 0xFF0, the end mark this server accepts on
        // write-back.
        scratch.setFatEntry(3, 4), scratch.setFatEntry(4, 5), scratch.setFatEntry(5, 0xFF0);
        table.assign(scratch.image, scratch.image + 128);
    }
    // Fills slot k, 0 to 3, of the copied directory sector. The name must have 11 characters,
    // blank-padded without a dot, and the high cluster byte stays zero, so the cluster must be
    // below 256.
    const auto put = [&](int k, const char* name11, uint8_t attribute, int cluster, int size) {
        uint8_t* e = directory.data() + 32 * k;
        std::fill(e, e + 32, 0);
        std::copy(name11, name11 + 11, e);
        e[11] = attribute, e[26] = static_cast<uint8_t>(cluster), e[28] = static_cast<uint8_t>(size),
        e[29] = static_cast<uint8_t>(size >> 8);
    };
    // DATA has attribute 0x20 and is due for write-back. HIDDEN differs from it by the bit 0x02
    // and the last entry by the deleted mark 0xE5 as first byte; they share DATA's chain, so
    // nothing but these marks can hold them back.
    put(1, "DATA       ", 0x20, 3, 300);
    put(2, "HIDDEN  TXT", 0x22, 3, 300);
    put(3,
        "\xE5"
        "ELETED TXT",
        0x20, 3, 300);
    // Table and directory must both arrive before the disconnect, since the write-back follows
    // what the disk holds at that moment.
    writeSector(0, table);
    writeSector(12, directory);
    // The start has logged lines of its own; remembering their number lets the comparison below
    // cover the write-back alone.
    const size_t linesBefore = capture.logLines().size();

    // The write-back runs inside this call, so files, log and states can be checked right after
    // it.
    plink.plinkReceiveByte('D');
    EXPECT_FALSE(serial.plinkActive());
    EXPECT_FALSE(plink.isRunning());
    // A blank extension still leaves the dot in the host name.
    EXPECT_EQ(files.read("DATA."), content);
    EXPECT_FALSE(files.exists("HIDDEN.TXT"));
    EXPECT_FALSE(files.exists("HOST.TXT"));
    // The two are host.txt and the new DATA file; a third would mean that one of the held-back
    // entries was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 2);
    const auto lines = capture.logLines();
    const std::vector<std::string> expected = {"", "Plink server halted. Syncing...",
                                               "Writing \"" + files.file("DATA.") + "\" ... done", "done."};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()), expected);
    const auto status = capture.plinkActivities();
    // Guards the index of the last but one status below.
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[status.size() - 2], PlinkActivity::Disconnecting);
    EXPECT_EQ(status.back(), PlinkActivity::Idle);
    EXPECT_EQ(capture.plinkStates(), (std::vector<bool>{true, false}));

    // The server is gone: further bytes reach nothing, a stop does nothing.
    const size_t statusBefore = capture.plinkActivities().size();
    send({'R', 12, 0});
    EXPECT_EQ(plink.plinkNextByte(), std::nullopt);
    EXPECT_EQ(capture.plinkActivities().size(), statusBefore);
    EXPECT_FALSE(plink.plinkStop());
}

TEST_F(PlinkProtocol, StartLogsBannerAndRefusesASecondStart) {
    files.write("a.txt", {1});
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("<<< ", 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " >>>");
    EXPECT_EQ(lines[1].rfind("  [[[ ", 0), 0u);  // two tabs, one blank each
    EXPECT_EQ(lines[1].substr(lines[1].size() - 4), " ]]]");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Reading \"" + files.file("a.txt") + "\" ... done");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Plink server started.");
    EXPECT_TRUE(serial.plinkActive());
    EXPECT_EQ(capture.plinkStates(), std::vector<bool>{true});

    // A full copy of the image shows that the refused start leaves the served disk alone, not just
    // that it returns false.
    const std::vector<uint8_t> before(plink.image, plink.image + sizeof plink.image);
    files.write("b.txt", {2});
    EXPECT_FALSE(plink.plinkStart({files.file("b.txt")}));
    EXPECT_EQ(std::vector<uint8_t>(plink.image, plink.image + sizeof plink.image), before);
    EXPECT_EQ(capture.logLines().size(), 6u);
    // The folder still comes from the first start; a refused one must not redirect the later
    // write-back.
    EXPECT_EQ(plink.folder, files.folder());
    EXPECT_EQ(capture.plinkStates(), std::vector<bool>{true}) << "a refused start reports nothing";
}

TEST_F(PlinkProtocol, SingleFileSelectionWritesBackIntoItsFolder) {
    files.write("a.txt", {1});
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    EXPECT_EQ(entryName(0), "A       TXT");
    EXPECT_EQ(plink.folder, files.folder());
    // The one-byte a.txt holds entry 0 and cluster 2, so the new file uses entry 1 and cluster 3,
    // whose data is sector 45. Its size of 1 cuts the 128 stored bytes down to 0x42.
    putEntry(1, "NEW     BAS", 0x20, 3, 1);
    plink.setFatEntry(3, 0xFF0);
    writeSector(45, {0x42});
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_EQ(files.read("NEW.BAS"), std::vector<unsigned char>{0x42});
    // The served file keeps its contents and must not come back from the disk as a second version.
    EXPECT_EQ(files.read("a.txt"), std::vector<unsigned char>{1});
}

TEST_F(PlinkProtocol, FilesFromTwoFoldersAreServedAndWriteBackGoesBesideTheFirst) {
    TempFolder other;
    files.write("first.txt", pattern(150, 1));
    other.write("second.bin", pattern(40, 2));
    ASSERT_TRUE(plink.plinkStart({files.file("first.txt"), other.file("second.bin")}));
    EXPECT_TRUE(logHas("Reading \"" + files.file("first.txt") + "\" ... done"));
    EXPECT_TRUE(logHas("Reading \"" + other.file("second.bin") + "\" ... done"));
    EXPECT_EQ(entryName(0), "FIRST   TXT");
    EXPECT_EQ(entryName(1), "SECOND  BIN");
    EXPECT_EQ(entry(2)[0], 0);
    EXPECT_EQ(entrySize(0), 150);
    EXPECT_EQ(entrySize(1), 40);
    // first.txt takes clusters 2 and 3, second.bin cluster 4.
    ASSERT_EQ(entryCluster(1), 4);
    // Cluster 4 is sector 46. The file fills 40 bytes of it and the rest of the cluster must read
    // as zeros.
    const auto served = readSector(4 + 42);
    ASSERT_EQ(served.size(), 129u);
    const auto second = pattern(40, 2);
    for (size_t k = 0; k < 128; ++k) EXPECT_EQ(served[k], k < 40 ? second[k] : 0) << k;
    // The 150 bytes of first.txt leave 150 - 128 = 22 for its second cluster, sector 45.
    const auto firstTail = readSector(3 + 42);
    const auto first = pattern(150, 1);
    for (size_t k = 0; k < 22; ++k) EXPECT_EQ(firstTail[k], first[128 + k]) << k;

    // A file the pocket computer creates lands beside the first path only.
    EXPECT_EQ(plink.folder, files.folder());
    // Entry 2 and cluster 5 are the first free ones after the two served files.
    putEntry(2, "NEW     DAT", 0x20, 5, 2);
    plink.setFatEntry(5, 0xFF0);
    writeSector(5 + 42, {'h', 'i'});
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_EQ(files.read("NEW.DAT"), (std::vector<unsigned char>{'h', 'i'}));
    EXPECT_FALSE(other.exists("NEW.DAT"));
    // The served files are read-only on the disk: neither is written back.
    EXPECT_EQ(files.read("first.txt"), std::vector<unsigned char>(first.begin(), first.end()));
    EXPECT_EQ(other.read("second.bin"), std::vector<unsigned char>(second.begin(), second.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other.path()), {}), 1);
}

TEST_F(PlinkProtocol, CancelledSelectionGivesAnEmptyDiskWrittenBackToTheProgramFolder) {
    ASSERT_TRUE(plink.plinkStart({}));
    // The next directory entry and the next cluster still have their starting values, which shows
    // that nothing was loaded.
    EXPECT_EQ(plink.dirOffset, 0x600);
    EXPECT_EQ(plink.nextCluster, 2);
    EXPECT_EQ(plink.folder, programDir.folder());
    // Byte 0 is left out because it holds the media byte 0xF0; everything after it must be zero on
    // an empty disk.
    for (int k = 1; k < static_cast<int>(sizeof plink.image); ++k) ASSERT_EQ(plink.image[k], 0) << k;
    // With no selected path to take a folder from, the write-back goes to the program folder, so
    // the new file is looked for there.
    putEntry(0, "MEMO    TXT", 0x20, 2, 3);
    plink.setFatEntry(2, 0xFF0);
    writeSector(44, {'a', 'b', 'c'});
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_EQ(programDir.read("MEMO.TXT"), (std::vector<unsigned char>{'a', 'b', 'c'}));
}

TEST_F(PlinkProtocol, StopWhileStoppedDoesNothing) {
    EXPECT_FALSE(plink.plinkStop());
    EXPECT_TRUE(capture.logLines().empty());
}

TEST_F(PlinkProtocol, StartAbandonsARequestAndRebuildsTheDisk) {
    ASSERT_TRUE(plink.plinkStart({}));
    writeSector(44, {7});
    // Leaves a write open after 3 of its 130 bytes. Were this state to survive the restart, the
    // next request would be swallowed as data.
    send({'W', 50, 0, 1, 2, 3});
    ASSERT_TRUE(plink.plinkStop());
    // Stopping releases the data blocks, so the 7 written above must not reappear after the next
    // start.
    EXPECT_EQ(plink.dataSector(0), nullptr);
    ASSERT_TRUE(plink.plinkStart({}));
    EXPECT_EQ(plink.state, PlinkServer::Idle);
    EXPECT_EQ(plink.pendingByte, std::nullopt);
    EXPECT_EQ(readSector(44)[0], 0);  // a fresh block reads as zeros
}

TEST_F(PlinkProtocol, ReceiveInterruptIsGatedWhileRunning) {
    const uint8_t bp = 0x40;
    cpu.imem.bytes[InternalRam::BP] = bp;
    cpu.imem.bytes[bp + 4] = 0x01;
    // Runs one timer step and reports whether it raised bit 0x20 in ISR. ISR is cleared first, as
    // a bit left from an earlier call would count as a new request.
    const auto receiveRequested = [this] {
        cpu.imem.bytes[InternalRam::ISR] = 0;
        machine.processor.timerStep();
        return (cpu.imem.bytes[InternalRam::ISR] & 0x20) != 0;
    };
    // With 0x01 at bp + 4 the request is raised before the start and after the stop, but held back
    // in between. With 0x00 there it comes through even while the server runs, so the gate needs
    // both conditions.
    EXPECT_TRUE(receiveRequested());
    ASSERT_TRUE(plink.plinkStart({}));
    EXPECT_FALSE(receiveRequested());
    cpu.imem.bytes[bp + 4] = 0x00;
    EXPECT_TRUE(receiveRequested());
    cpu.imem.bytes[bp + 4] = 0x01;
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_TRUE(receiveRequested());
}

// ---- Departures: unsafe names, bad sectors, broken chains, no memory --------

TEST_F(PlinkProtocol, WriteBackNamesStayInTheFolder) {
    struct Case {
        const char* name11;
        const char* host;
    };
    // A slash, a control byte or a zero byte becomes an underscore, one for one. The bytes 0xB1,
    // 0xB2 and 0xC3 become half-width katakana in UTF-8, for example 0xB1 turns into U+FF71, while
    // 0xE0 and 0xFF have no such character and give underscores.
    const Case cases[] = {
        {"A/B     C/D", "A_B.C_D"},
        {"\x01\x1F\x7F"
         "X    TXT",
         "___X.TXT"},
        {"A\0B     TXT", "A_B.TXT"},
        {"..      /  ", "..._"},
        {"\xB1\xB2      \xC3  ", "\xEF\xBD\xB1\xEF\xBD\xB2.\xEF\xBE\x83"},
        {"\xE0\xFF         ", "__."},
    };
    std::filesystem::create_directory(files.path() / "out");
    const std::string out = files.file("out") + "/";
    // The path ends in a slash and names no file, so the disk starts empty and the whole path
    // becomes the write-back folder.
    ASSERT_TRUE(plink.plinkStart({out}));
    ASSERT_EQ(plink.folder, out);
    int cluster = 2;
    for (size_t k = 0; k < std::size(cases); ++k, ++cluster) {
        // The length is given because one name holds a zero byte, where a plain C string would
        // end.
        std::string name(cases[k].name11, 11);
        putEntry(static_cast<int>(k), name, 0x20, cluster, 1);
        plink.setFatEntry(cluster, 0xFF0);
        // Each file gets a cluster and a byte of its own, in sector cluster + 42.
        writeSector(cluster + 42, {static_cast<uint8_t>(k)});
    }
    ASSERT_TRUE(plink.plinkStop());
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].host);
        const auto path = files.path() / "out" / cases[k].host;
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_TRUE(logHas("Writing \"" + path.string() + "\" ... done"));
    }
    // The count shows that every case made its own file and no extra one appeared.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path() / "out"), {}),
              static_cast<long>(std::size(cases)));
    // The parent folder must still hold nothing but out, so no name led upwards.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);
}

TEST_F(PlinkProtocol, WriteBackRefusesDotNamesAndNamesBlankOnes) {
    std::filesystem::create_directory(files.path() / "out");
    const std::string out = files.file("out") + "/";
    ASSERT_TRUE(plink.plinkStart({out}));
    // Name, dot and extension are joined after the padding is dropped. A blank name is replaced by
    // an underscore, which is why the third entry gives a usable name while the second ends up as
    // the parent folder's name and is refused.
    putEntry(0, "           ", 0x20, 2, 1);  // blanks only: "_."
    putEntry(1, ".          ", 0x20, 2, 1);  // ".."
    putEntry(2, "        .  ", 0x20, 2, 1);  // a blank name: "_.."
    // All three entries point to cluster 2, so one end mark and one written sector serve them all.
    plink.setFatEntry(2, 0xFF0);
    writeSector(44, {1});
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_TRUE(logHas("Can't open \"" + out + "..\". Skip this file"));
    EXPECT_TRUE(logHas("Writing \"" + out + "_.\" ... done"));
    EXPECT_TRUE(logHas("Writing \"" + out + "_..\" ... done"));
    // Two files for three entries: the refused one leaves nothing behind, and the line below
    // checks the same for the parent folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path() / "out"), {}), 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.path()), {}), 1);
}

// The program folder's own files are never written back over, under any
// case of their names, nor through a link to one.
TEST_F(PlinkProtocol, WriteBackNeverReplacesTheProgramFolderFiles) {
    const std::vector<unsigned char> own = {9, 9, 9};
    const char* ownNames[] = {"s3.rom",    "s1.ram",     "s2.ram",     "ems.ram",
                              "vorna.sta", "e500_l.bmp", "e500_P.bmp", "state-1.vst"};
    for (const char* name : ownNames) programDir.write(name, own);
    // The link lies in the folder of host files but leads to s1.ram in the program folder. Its
    // name matches none of the program's files, so a check of names alone would let the write
    // through.
    std::filesystem::create_symlink(programDir.file("s1.ram"), files.file("LINK.RAM"));
    struct Case {
        const char* name11;
        const char* host;
    };
    // Upper-case names are separate files on a case-sensitive file system, yet they must be
    // refused there too.
    const Case cases[] = {
        {"S3      ROM", "S3.ROM"},     {"s1      ram", "s1.ram"},      {"S2      RAM", "S2.RAM"},
        {"EMS     RAM", "EMS.RAM"},    {"VORNA   STA", "VORNA.STA"},   {"E500_L  BMP", "E500_L.BMP"},
        {"E500_P  BMP", "E500_P.BMP"}, {"STATE-1 VST", "STATE-1.VST"},
    };
    for (const bool inProgramFolder : {true, false}) {
        SCOPED_TRACE(inProgramFolder ? "the program folder" : "a link to its file");
        // The first pass selects nothing and so writes back to the program folder. The second
        // serves the link, which makes the folder of host files the target.
        ASSERT_TRUE(plink.plinkStart(inProgramFolder ? std::vector<std::string>{} : inFiles({"LINK.RAM"})));
        if (inProgramFolder) {
            for (size_t k = 0; k < std::size(cases); ++k) putEntry(static_cast<int>(k), cases[k].name11, 0x20, 2, 1);
        } else {
            // Entry 0 is the served link, which is not written back. A second entry of the same
            // name with attribute 0x20 is needed to make the server try to write through the link.
            putEntry(1, "LINK    RAM", 0x20, 2, 1);
        }
        plink.setFatEntry(2, 0xFF0);
        // One byte of 1 would replace the three bytes of 9, so any write that got through changes
        // both size and contents.
        writeSector(44, {1});
        ASSERT_TRUE(plink.plinkStop());
        for (const char* name : ownNames) EXPECT_EQ(programDir.read(name), own) << name;
        if (inProgramFolder) {
            for (const Case& c : cases)
                EXPECT_TRUE(logHas("Can't open \"" + programDir.folder() + c.host + "\". Skip this file")) << c.host;
            // The number of files is unchanged, so the refusals left no upper-case copies beside
            // the originals.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(programDir.path()), {}),
                      static_cast<long>(std::size(ownNames)));
        } else {
            EXPECT_TRUE(logHas("Can't open \"" + files.folder() + "LINK.RAM\". Skip this file"));
        }
    }
}

// Host names that come out as one disk name get numeric tails; the disk never
// holds a name twice.
TEST_F(PlinkProtocol, CollidingHostNamesGetNumericTails) {
    // A character outside the disk's set gives one underscore however many bytes it takes in
    // UTF-8: two for the first name, four for the second. A line feed and a blank name give an
    // underscore as well.
    const char* hosts[] = {"\xC3\xA9.txt",  "\xF0\x9F\x98\x80.txt", "_.txt", "longname1.bas",
                           "longname2.bas", "line\nfeed.txt",       " .txt"};
    // The first file in the selection keeps the plain name. The tail takes the end of a full name,
    // so LONGNAME becomes LONGNA~1, and its number starts again at 1 for each distinct name.
    const char* entries[] = {"_       TXT", "_~1     TXT", "_~2     TXT", "LONGNAMEBAS",
                             "LONGNA~1BAS", "LINE_FEETXT", "_~3     TXT"};
    std::vector<std::string> selection;
    for (const char* host : hosts) {
        files.write(host, {1});
        selection.push_back(files.file(host));
    }
    ASSERT_TRUE(plink.plinkStart(selection));
    for (size_t k = 0; k < std::size(entries); ++k) EXPECT_EQ(entryName(static_cast<int>(k)), entries[k]) << k;
}

TEST_F(PlinkProtocol, SectorsBeyondTheDiskKeepTheProtocolInStep) {
    files.write("a.txt", pattern(100));
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    const std::vector<uint8_t> image(plink.image, plink.image + sizeof plink.image);
    // 1024 is the first sector past the disk and 0xFFFF the largest number a request can carry.
    for (const int s : {1024, 0x2000, 0xFFFF}) {
        SCOPED_TRACE(s);
        // A leftover in the last place of the buffer shows whether the trailer is cleared too; the
        // whole answer, all 129 bytes, must be zero.
        plink.transferBuffer[128] = 0x55;
        EXPECT_EQ(readSector(s), std::vector<int>(129, 0));
        EXPECT_EQ(plink.state, PlinkServer::Idle);
        // The 130 bytes must still be taken in and thrown away. Stopping short would leave data
        // bytes to be read as commands.
        writeSector(s, pattern(128, 3), 0x77, 0x66);
        EXPECT_EQ(plink.state, PlinkServer::Idle);
    }
    EXPECT_EQ(std::vector<uint8_t>(plink.image, plink.image + sizeof plink.image), image);
    // The one block belongs to a.txt, whose 100 bytes fit in a cluster; the writes beyond the disk
    // must not claim more.
    EXPECT_EQ(plink.heldSectors(), 1);
    const auto answer = readSector(44);  // still in step
    ASSERT_EQ(answer.size(), 129u);
    EXPECT_EQ(answer[0], pattern(100)[0]);
}

TEST_F(PlinkProtocol, BrokenWriteBackChainsEndWithAReason) {
    struct Case {
        const char* name11;
        int size;
        std::vector<std::pair<int, unsigned>> table;  // entries to set
        std::vector<int> written;                     // clusters given data
        size_t bytes;                                 // bytes that reach the file
        const char* outcome;
    };
    // Every case starts at cluster 10.
    const std::vector<Case> cases = {
        {"TOZERO     ", 300, {{10, 11}, {11, 0}}, {10, 11}, 256, "bad cluster"},
        {"TOFAR      ", 300, {{10, 982}}, {10}, 128, "bad cluster"},
        {"STDEND     ", 100, {{10, 0xFFF}}, {10}, 100, "bad cluster"},
        {"HOLE       ", 300, {{10, 11}, {11, 12}, {12, 0xFF0}}, {10, 12}, 128, "cluster without data"},
        {"LOOP       ", 300, {{10, 11}, {11, 10}}, {10, 11}, 300, "chain without end"},
        {"SHORT      ", 300, {{10, 0xFF0}}, {10}, 128, "done"},
        {"EMPTY      ", 0, {}, {}, 0, "done"},  // cluster 0, as FAT gives empty files
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name11);
        // No file called none exists, so the disk starts empty while the path still sets the
        // folder for the write-back.
        ASSERT_TRUE(plink.plinkStart({files.file("none")}));
        const bool empty = c.size == 0;
        putEntry(0, c.name11, 0x20, empty ? 0 : 10, c.size);
        for (const auto& [n, value] : c.table) plink.setFatEntry(n, value);
        // The cluster number is the seed, so the contents show which clusters were written and in
        // which order.
        for (const int cluster : c.written) writeSector(cluster + 42, pattern(128, static_cast<unsigned>(cluster)));
        ASSERT_TRUE(plink.plinkStop());
        // The host name is the part before the first blank, with the dot that a blank extension
        // leaves.
        std::string host(c.name11, 11);
        host = host.substr(0, host.find(' ')) + ".";
        EXPECT_TRUE(logHas("Writing \"" + files.file(host) + "\" ... " + c.outcome));
        const auto content = files.read(host);
        EXPECT_EQ(content.size(), c.bytes);
        // Clusters 10, 11 and 12 in a row give 384 bytes, which are then cut to what the case
        // should deliver: 256 for TOZERO, none for EMPTY.
        std::vector<uint8_t> expected;
        for (const int cluster : {10, 11, 12}) {
            const auto piece = pattern(128, static_cast<unsigned>(cluster));
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        if (c.outcome == std::string("cluster without data")) expected.resize(128);
        expected.resize(std::min(expected.size(), c.bytes));
        if (c.outcome == std::string("chain without end")) {
            // The loop 10, 11, 10 ... writes 10, 11 and then 10 again.
            expected.resize(256);
            const auto again = pattern(128, 10);
            // The size limits the third piece: 300 - 256 = 44 bytes.
            expected.insert(expected.end(), again.begin(), again.begin() + 44);
        }
        EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), expected);
    }
}

TEST_F(PlinkProtocol, AllocationFailureWhileLoadingLeavesTheServerStopped) {
    files.write("a.txt", pattern(300));
    // 300 bytes need three blocks of 128, so a limit of two lets the load get part of the way
    // before it fails.
    plink.blockLimit = 2;  // the third cluster fails
    EXPECT_FALSE(plink.plinkStart({files.file("a.txt")}));
    EXPECT_TRUE(logHas("Reading \"" + files.file("a.txt") + "\" ... "));
    EXPECT_TRUE(logHas("Can't get enough memory"));
    EXPECT_FALSE(serial.plinkActive());
    EXPECT_FALSE(plink.isRunning());
    EXPECT_TRUE(capture.plinkStates().empty()) << "a failed start reports no start";
    // The two blocks already taken must be given back when the load is abandoned.
    EXPECT_EQ(plink.heldSectors(), 0);
    EXPECT_FALSE(plink.plinkStop());
    // Lifting the limit and starting again shows that the failed start left nothing behind that
    // blocks a new one.
    plink.blockLimit = -1;
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    EXPECT_EQ(entrySize(0), 300);
}

TEST_F(PlinkProtocol, AllocationFailureInATransferCutsTheServerOffButStillWritesBack) {
    ASSERT_TRUE(plink.plinkStart({files.file("none")}));
    putEntry(0, "KEEP    TXT", 0x20, 2, 4);
    plink.setFatEntry(2, 0xFF0);
    writeSector(44, {'k', 'e', 'e', 'p'});
    // The limit comes after the write to sector 44, so KEEP.TXT already has its block and the
    // failure hits the next new block.
    plink.blockLimit = 0;
    send({'R', 0xF4, 0x01});  // sector 500 has no block yet
    EXPECT_TRUE(logHas("Can't get enough memory"));
    EXPECT_FALSE(serial.plinkActive());
    EXPECT_EQ(plink.plinkNextByte(), std::nullopt);  // the port no longer reaches the server
    // The server is cut off from the port but still counts as running, which keeps the disk for
    // the write-back. A new start is refused until plinkStop has saved the files.
    EXPECT_TRUE(plink.isRunning());
    EXPECT_FALSE(plink.plinkStart({}));
    EXPECT_TRUE(plink.plinkStop());
    EXPECT_EQ(files.read("KEEP.TXT"), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(plink.isRunning());
}

}  // namespace
}  // namespace vorna::test

namespace vorna::test {
namespace {

// The whole path through the serial port: TXD to the server, answers in RXD.
TEST_F(PlinkProtocol, ThroughTheSerialPort) {
    files.write("a.txt", pattern(40));
    ASSERT_TRUE(plink.plinkStart({files.file("a.txt")}));
    auto& io = cpu.imem.bytes;
    // Does what a program's write to TXD would do: stores the byte, marks the register as touched
    // and lets the port pick it up.
    const auto transmit = [&](uint8_t b) {
        io[InternalRam::TXD] = b;
        cpu.txdAccessed = true;
        serial.serialTransmit();
    };
    transmit('R');
    ASSERT_EQ(plink.state, PlinkServer::Header) << "the serial port routes TXD to the server";
    // Clears the status so that bit 0x20, checked below, has to come from the answer.
    io[InternalRam::USR] = 0;
    transmit(12);
    transmit(0);
    // The first byte is placed at once, each further one after RXD was touched.
    std::vector<int> answer;
    for (int k = 0; k < 129; ++k) {
        ASSERT_TRUE(io[InternalRam::USR] & 0x20) << k;
        ASSERT_FALSE(cpu.rxdAccessed) << k;
        answer.push_back(io[InternalRam::RXD]);
        // Marking RXD as touched stands for the program having read it; serialReceive then
        // delivers the next byte and clears the mark, or leaves it set when there is none.
        cpu.rxdAccessed = true;
        serial.serialReceive();
    }
    EXPECT_TRUE(cpu.rxdAccessed);  // nothing more after the 129th byte
    EXPECT_EQ(plink.state, PlinkServer::Idle);
    for (int k = 0; k < 128; ++k) EXPECT_EQ(answer[k], plink.image[0x600 + k]) << k;
    EXPECT_EQ(answer[128], plink.image[0x680]);

    // A write is acknowledged with 0x00 in RXD.
    io[InternalRam::RXD] = 0x5A;
    for (const int b : {int('W'), 44, 0}) transmit(static_cast<uint8_t>(b));
    // 128 data bytes counting up from 0, then 128 and 129 as the trailer. The last stored byte is
    // therefore 127, and the trailer has not slipped into the sector.
    for (int k = 0; k < 130; ++k) transmit(static_cast<uint8_t>(k));
    EXPECT_EQ(io[InternalRam::RXD], 0x00);
    EXPECT_FALSE(cpu.rxdAccessed);
    EXPECT_EQ(plink.dataSector(0)[127], 127);
}

}  // namespace
}  // namespace vorna::test
