// The virtual disk: host files loaded into the FAT12 image, the table, names.
#include "plink_fixture.h"

namespace vorna::test {
namespace {

using PlinkDisk = PlinkTest;

// The expected values come from the layout of the image: the table fills bytes 0 to 0x5FF, the
// directory starts at 0x600 with 32 bytes an entry, and cluster 2 is the first for data. 300 bytes
// take clusters 2, 3 and 4, so next.bin starts at 5, and two entries leave dirOffset at 0x600 + 2
// * 32 = 0x640.
TEST_F(PlinkDisk, ReadmeOf300BytesGetsItsExactEntryAndChain) {
    const auto content = pattern(300);
    files.write("readme.txt", content);
    setLocalTime(files.file("readme.txt"), 2007, 5, 12, 14, 30, 20);
    files.write("next.bin", pattern(10));
    ASSERT_TRUE(plink.plinkStart(inFiles({"readme.txt", "next.bin"})));

    // Numbers are stored low byte first: at offset 22 the time 0x73CA (14:30:20), then the date
    // 0x36AC (2007-05-12), first cluster 2 and size 0x12C = 300. Byte 11 is the attribute, 0x21
    // for read-only and archive.
    const uint8_t expected[32] = {'R',  'E',  'A',  'D',  'M',  'E',  ' ',  ' ',  'T',  'X', 'T',
                                  0x21, 0,    0,    0,    0,    0,    0,    0,    0,    0,   0,
                                  0xCA, 0x73, 0xAC, 0x36, 0x02, 0x00, 0x2C, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(entry(0), entry(0) + 32), std::vector<uint8_t>(expected, expected + 32));
    EXPECT_EQ(plink.getFatEntry(2), 3u);
    EXPECT_EQ(plink.getFatEntry(3), 4u);
    EXPECT_EQ(plink.getFatEntry(4), 0xFF0u);
    EXPECT_EQ(entryCluster(1), 5);
    EXPECT_EQ(plink.getFatEntry(5), 0xFF0u);
    EXPECT_EQ(plink.nextCluster, 6);
    EXPECT_EQ(plink.dirOffset, 0x640);
    EXPECT_TRUE(logHas("Reading \"" + files.file("readme.txt") + "\" ... done"));

    // The data clusters hold the file, the rest of the last one is zero.
    std::vector<int> data;
    // Sectors are 128 bytes, so cluster 2 at offset 0x1600 is sector 44 and cluster n is sector n
    // + 42. An answer has one byte after the data, which is left out of the comparison.
    for (int s = 44; s <= 46; ++s) {
        const auto answer = readSector(s);
        ASSERT_EQ(answer.size(), 129u);
        data.insert(data.end(), answer.begin(), answer.begin() + 128);
    }
    for (size_t k = 0; k < data.size(); ++k) EXPECT_EQ(data[k], k < 300 ? content[k] : 0) << k;
}

// A file takes size / 128 + 1 clusters, rounded down: 127 bytes need 1, but 128 need 2, the second
// holding no file data. An empty file therefore still owns a cluster and has a valid first cluster
// in its entry.
TEST_F(PlinkDisk, FileTakesOneClusterMoreThanItsWholePieces) {
    struct Case {
        size_t size;
        int clusters;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {127, 1}, {128, 2}, {256, 3}, {300, 3}, {1000, 8}};
    std::vector<std::string> selection;
    for (size_t k = 0; k < std::size(cases); ++k) {
        const std::string name = "f" + std::to_string(k);
        files.write(name, pattern(cases[k].size, static_cast<unsigned>(k)));
        selection.push_back(files.file(name));
    }
    ASSERT_TRUE(plink.plinkStart(selection));
    int cluster = 2;
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].size);
        EXPECT_EQ(entryCluster(static_cast<int>(k)), cluster);
        EXPECT_EQ(entrySize(static_cast<int>(k)), static_cast<int>(cases[k].size));
        // Checks the links within one file, which run through consecutive clusters; a file of one
        // cluster has none and goes straight to the end mark 0xFF0.
        for (int c = 0; c < cases[k].clusters - 1; ++c)
            EXPECT_EQ(plink.getFatEntry(cluster + c), unsigned(cluster + c + 1));
        EXPECT_EQ(plink.getFatEntry(cluster + cases[k].clusters - 1), 0xFF0u);
        cluster += cases[k].clusters;
    }
    EXPECT_EQ(plink.nextCluster, cluster);
}

TEST_F(PlinkDisk, ShortNamesFromHostNames) {
    struct Case {
        const char* host;
        const char* entry;
    };
    // An entry name is 8 + 3 characters padded with spaces, without the dot. The base ends at the
    // first dot and the extension follows the last one, so "a.b.c" loses its "b"; what stands
    // before a colon is dropped too. The files are really created, so the host file system must
    // accept a colon and a byte that is not UTF-8.
    const Case cases[] = {
        {"a.b.c", "A       C  "},
        {".profile", "_       PRO"},  // no name before the dot: "_"
        {"longfilename.text", "LONGFILETEX"},
        {"README", "README     "},
        {"MiXeD.tX", "MIXED   TX "},
        {"x:y.txt", "Y       TXT"},
        {"\xEF\xBD\xB1\xEF\xBD\xB2.\xEF\xBE\x83\xEF\xBD\xB7", "\xB1\xB2      \xC3\xB7 "},  // half-width katakana
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__      TXT"},                                   // kanji
        {"caf\xC3\xA9.txt", "CAF_    TXT"},
        {"bad\xFF.txt", "BAD_    TXT"},  // not UTF-8
    };
    std::vector<std::string> selection;
    for (const Case& c : cases) {
        files.write(c.host, {1, 2, 3});
        selection.push_back(files.file(c.host));
    }
    ASSERT_TRUE(plink.plinkStart(selection));
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(entryName(static_cast<int>(k)), cases[k].entry) << cases[k].host;
}

TEST_F(PlinkDisk, NameConversionBothWays) {
    // Letters keep their case here, so the capitals of a directory entry are not this function's
    // work.
    EXPECT_EQ(hostToDiskName("abc"), "abc");
    // U+FF61 to U+FF9F map to the single bytes 0xA1 to 0xDF, a constant difference of 0xFEC0. The
    // next line tries the code points just outside both ends.
    EXPECT_EQ(hostToDiskName("\xEF\xBD\xA1\xEF\xBE\x9F"), "\xA1\xDF");  // U+FF61, U+FF9F
    EXPECT_EQ(hostToDiskName("\xEF\xBD\xA0\xEF\xBE\xA0"), "__");        // U+FF60, U+FFA0
    // A character without a disk form gives one "_", however many bytes it has in UTF-8. The
    // literal is split because "a" would otherwise be read as another digit of the hex escape.
    EXPECT_EQ(hostToDiskName("\xF0\x9F\x98\x80"
                             "a\xC3"),
              "_a_");  // emoji, cut sequence
    EXPECT_EQ(diskToHostName("\xA1\xDF"
                             "A"),
              "\xEF\xBD\xA1\xEF\xBE\x9F"
              "A");
    // Bytes outside 0xA1 to 0xDF that are not ASCII become "_", so a name holding them does not
    // survive the way there and back.
    EXPECT_EQ(diskToHostName("\x80\xA0\xE0\xFF"), "____");
}

TEST_F(PlinkDisk, The129thFileFindsTheDirectoryFull) {
    std::vector<std::string> selection;
    for (int k = 0; k < 129; ++k) {
        const std::string name = "n" + std::to_string(k);
        files.write(name, {});
        selection.push_back(files.file(name));
    }
    // A full directory does not fail the start; the surplus file is logged and skipped.
    ASSERT_TRUE(plink.plinkStart(selection));
    // 0x600 + 128 * 32 = 0x1600, the end of the directory and the start of the data.
    EXPECT_EQ(plink.dirOffset, 0x1600);
    EXPECT_EQ(entryName(127), "N127       ");
    EXPECT_TRUE(logHas("Reading \"" + files.file("n128") + "\" ... Exceeded 128 directory. Skip this file"));
    // The 128 empty files took one cluster each; the refused one took none.
    EXPECT_EQ(plink.nextCluster, 2 + 128);
}

TEST_F(PlinkDisk, FilesThatDoNotFitAreRefused) {
    files.write("huge", pattern(125440));  // 980 full pieces: 981 clusters
    files.write("most", pattern(125439));  // 980 clusters: the whole disk
    files.write("empty", {});
    // The order matters: "huge" must be refused without using up clusters or an entry, or "most"
    // would no longer fit. "most" then fills clusters 2 to 981, and "empty" fails for want of its
    // single cluster.
    ASSERT_TRUE(plink.plinkStart(inFiles({"huge", "most", "empty"})));
    EXPECT_TRUE(logHas("Reading \"" + files.file("huge") + "\" ... not enough disk. Skip this file"));
    EXPECT_TRUE(logHas("Reading \"" + files.file("most") + "\" ... done"));
    EXPECT_TRUE(logHas("Reading \"" + files.file("empty") + "\" ... not enough disk. Skip this file"));
    EXPECT_EQ(entryName(0), "MOST       ");
    EXPECT_EQ(entry(1)[0], 0);
    EXPECT_EQ(plink.getFatEntry(980), 981u);
    EXPECT_EQ(plink.getFatEntry(981), 0xFF0u);
    EXPECT_EQ(plink.nextCluster, 982);
}

TEST_F(PlinkDisk, TableEntriesArePackedAsFat12) {
    ASSERT_TRUE(plink.plinkStart({}));
    EXPECT_EQ(plink.getFatEntry(0), 0x0F0u);
    EXPECT_EQ(plink.getFatEntry(1), 0u);
    // Two entries share three bytes, entry n starting at byte n * 3 / 2. Entry 2 puts 0xBC in byte
    // 3 and its high digit A in the low half of byte 4; entry 3 puts its low digit 3 in the high
    // half of byte 4 and 0x12 in byte 5.
    plink.setFatEntry(2, 0xABC);
    plink.setFatEntry(3, 0x123);
    EXPECT_EQ(plink.image[3], 0xBC);
    EXPECT_EQ(plink.image[4], 0x3A);
    EXPECT_EQ(plink.image[5], 0x12);
    plink.setFatEntry(1, 0xFFF);  // the neighbours keep their values
    plink.setFatEntry(4, 0x456);
    EXPECT_EQ(plink.getFatEntry(0), 0x0F0u);
    EXPECT_EQ(plink.getFatEntry(1), 0xFFFu);
    EXPECT_EQ(plink.getFatEntry(2), 0xABCu);
    EXPECT_EQ(plink.getFatEntry(3), 0x123u);
    EXPECT_EQ(plink.getFatEntry(4), 0x456u);
    plink.setFatEntry(1023, 0x789);  // the last entry ends at the table's last byte
    EXPECT_EQ(plink.getFatEntry(1023), 0x789u);
    EXPECT_EQ(plink.image[1535], 0x78);
}

TEST_F(PlinkDisk, FatDateAndTime) {
    // std::tm counts years from 1900 and months from 0.
    const auto at = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
        t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
        return PlinkServer::toFatDateTime(t);
    };
    const FatDateTime readme = at(2007, 5, 12, 14, 30, 20);
    EXPECT_TRUE(readme.ok);
    EXPECT_EQ(readme.date, 0x36AC);
    EXPECT_EQ(readme.time, 0x73CA);
    // The date is (year - 1980) << 9 | month << 5 | day, here 0x21. Seconds are stored halved, so
    // second 1 becomes 0 and 59 becomes 29.
    const FatDateTime first = at(1980, 1, 1, 0, 0, 1);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.date, 0x21);
    EXPECT_EQ(first.time, 0);
    // Seven bits hold the year, so 1980 + 127 = 2107 is the last one that fits; the years on
    // either side of the range must give ok == false.
    const FatDateTime last = at(2107, 12, 31, 23, 59, 59);
    EXPECT_TRUE(last.ok);
    EXPECT_EQ(last.date, 0xFF9F);
    EXPECT_EQ(last.time, 0xBF7D);
    EXPECT_FALSE(at(1979, 12, 31, 23, 59, 59).ok);
    EXPECT_FALSE(at(2108, 1, 1, 0, 0, 0).ok);
}

TEST_F(PlinkDisk, FileDatedBefore1980HasNoDateOrTime) {
    files.write("old", {1});
    setLocalTime(files.file("old"), 1975, 6, 1, 12, 0, 0);
    ASSERT_TRUE(plink.plinkStart({files.file("old")}));
    EXPECT_EQ(entryName(0), "OLD        ");
    // Bytes 22 to 25 are the time and date. The file itself is still loaded.
    for (int k = 22; k < 26; ++k) EXPECT_EQ(entry(0)[k], 0) << k;
}

TEST_F(PlinkDisk, UnopenableSelectionsAreSkipped) {
    files.write("good", {9});
    // On Linux a directory can be opened for reading and fails only when read, so a successful
    // open does not prove that a path is a file.
    std::filesystem::create_directory(files.path() / "sub");
    // An empty path is one more path that opens nothing; it does not end the list.
    ASSERT_TRUE(plink.plinkStart({files.file("missing"), files.file("sub"), files.folder(), "", files.file("good")}));
    EXPECT_TRUE(logHas("Can't open \"" + files.file("missing") + "\". Skip this file"));
    EXPECT_TRUE(logHas("Can't open \"" + files.file("sub") + "\". Skip this file"));
    EXPECT_TRUE(logHas("Can't open \"" + files.folder() + "\". Skip this file"));
    EXPECT_TRUE(logHas("Can't open \"\". Skip this file"));
    EXPECT_EQ(entryName(0), "GOOD       ");
    // Skipped paths leave no gap: the good file has entry 0 and the next entry is unused.
    EXPECT_EQ(entry(1)[0], 0);
    EXPECT_EQ(plink.folder, files.folder());
}

TEST_F(PlinkDisk, PathsLongerThan127CharactersWork) {
    std::filesystem::path deep = files.path();
    // The length comes from three nested names of 60 characters, as a single name is usually
    // limited to 255 bytes.
    for (int k = 0; k < 3; ++k) deep /= std::string(60, static_cast<char>('a' + k));
    std::filesystem::create_directories(deep);
    const std::string file = (deep / "long.txt").string();
    ASSERT_GT(file.size(), 200u);
    { std::ofstream(file, std::ios::binary) << "hello"; }
    ASSERT_TRUE(plink.plinkStart({file}));
    EXPECT_EQ(entryName(0), "LONG    TXT");
    EXPECT_EQ(plink.folder, deep.string() + "/");
    // Adds a second file by hand: long.txt has cluster 2, so the new entry uses cluster 3, which
    // is sector 45, with a size of 2. After plinkStop it must be in the deep folder, cut to those
    // 2 bytes, which shows that the long path also works for writing back.
    putEntry(1, "NEW     TXT", 0x20, 3, 2);
    plink.setFatEntry(3, 0xFF0);
    writeSector(45, {'o', 'k'});
    ASSERT_TRUE(plink.plinkStop());
    std::ifstream in(deep / "NEW.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ok");
}

}  // namespace
}  // namespace vorna::test
