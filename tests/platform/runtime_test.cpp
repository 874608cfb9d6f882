/*
 * Checks how the emulated PC's runtime finds and reads text and byte files, and how it formats,
 * parses and draws numbers. The file tests first write their files into a fresh folder that the PC
 * takes as its data folder, then open them by bare name. What they check is the data that comes
 * back and what the host recorded: its trace of opens and exits and its terminal text. The number
 * tests need no files.
 */
#include "platform/runtime.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RuntimeTest : ::testing::Test {
    // Declared before the PC, which is given its address: members are destroyed in reverse order,
    // so the host outlives it.
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    std::string dir;
    // Runs before each test's body. The folder takes the running test's name, so tests do not see
    // each other's files.
    void SetUp() override {
        dir = FreshTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        pc->runtime.dataDir = dir;
    }
};

TEST_F(RuntimeTest, TextLinesEndAtCarriageReturns) {
    // The h after \x1A is no hex digit, so the escape ends there; a letter from a to f would be
    // taken into it.
    WriteFileBytes(dir + "/t.dat", "one\r\ntwo\rthree\nfour\r\n\r\nlong line here\r\x1Ahidden\r\n");
    TextFile file;
    ASSERT_TRUE(OpenTextFile(*pc, file, "t.dat"));
    EXPECT_EQ(ReadTextLine(*pc, file, 41), "one");
    EXPECT_EQ(ReadTextLine(*pc, file, 41), "two") << "a lone CR ends a line";
    EXPECT_EQ(ReadTextLine(*pc, file, 41), "three\nfour") << "a lone LF is a character";
    EXPECT_EQ(ReadTextLine(*pc, file, 41), "");
    // The limit of 4 cuts the line, and the read still moves past its CR, which leaves byte 26
    // next for the end check below.
    EXPECT_EQ(ReadTextLine(*pc, file, 4), "long") << "the rest of the line is skipped";
    EXPECT_TRUE(TextEof(file)) << "byte 26 ends the file";
    EXPECT_EQ(ReadTextLine(*pc, file, 41), "") << "reading on at the end gives empty lines";
    ShortString<3> s;
    ReadTextLine(*pc, file, s);
    EXPECT_EQ(s.Size(), 0u);
    CloseTextFile(*pc, file);
    EXPECT_EQ(host.trace.front(), "open t.dat");
}

// DOS opens a name regardless of ASCII case. Among files that differ only in case (which a
// DOS disk cannot hold, but an archive's folder can) the exact name wins, else the first in
// byte order; the same in a folder and among the in-memory files.
TEST_F(RuntimeTest, NamesAreFoundRegardlessOfCase) {
    // The byte-order twins are listed with the loser first: V (56h) sorts before v (76h), so
    // VX1_data.DAT wins though it comes second here. In the last case C4h and E4h differ by 20h,
    // just as A and a do, so folding by that bit alone would wrongly match them.
    const struct {
        const char* what;
        std::vector<std::string> files; // each holds its own name
        const char* opened;             // asked for
        const char* found;              // whose bytes come back; empty: none
    } cases[] = {
        {"lower, as asked", {"vx1_data.dat"}, "vx1_data.dat", "vx1_data.dat"},
        {"upper, as a DOS disk gives it", {"VX1_DATA.DAT"}, "vx1_data.dat", "VX1_DATA.DAT"},
        {"mixed", {"Vx1_Data.Dat"}, "vx1_data.dat", "Vx1_Data.Dat"},
        {"asked in upper case", {"vx1_data.dat"}, "VX1_DATA.DAT", "vx1_data.dat"},
        {"twins: the exact name first",
         {"VX1_DATA.DAT", "vx1_data.dat"},
         "vx1_data.dat",
         "vx1_data.dat"},
        {"twins: else the first in byte order",
         {"vx1_DATA.dat", "VX1_data.DAT"},
         "vx1_data.dat",
         "VX1_data.DAT"},
        {"another name", {"VX1_DATA.BAK"}, "vx1_data.dat", ""},
        {"only ASCII letters fold", {"\xC4.dat"}, "\xE4.dat", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool inMemory : {false, true}) {
            SCOPED_TRACE(inMemory ? "in memory" : "in a folder");
            auto fresh = std::make_unique<Pc>(&host);
            // All cases share these two folder names, so each needs the folder emptied first, or
            // an earlier case's file could be the one found.
            const std::string folder = FreshTestDir(std::string("cases-") + (inMemory ? "m" : "f"));
            fresh->runtime.dataDir = folder;
            for (const std::string& name : c.files) {
                if (inMemory) {
                    // The name doubles as the contents, so the bytes read back tell which of two
                    // twins was opened.
                    fresh->runtime.memoryFiles.push_back(
                        MemoryFile{name, std::vector<std::uint8_t>(name.begin(), name.end())});
                } else {
                    WriteFileBytes(folder + "/" + name, name);
                }
            }
            ByteFile file;
            const bool opened = OpenByteFile(*fresh, file, c.opened);
            EXPECT_EQ(opened, *c.found != '\0');
            if (opened) {
                EXPECT_EQ(std::string(file.data.begin(), file.data.end()), c.found);
            }
            // This lookup works on a folder on disk, where the in-memory round writes nothing. It
            // gives an empty name when none matches.
            if (!inMemory) {
                EXPECT_EQ(FindNameIgnoringCase(folder, c.opened), c.found);
            }
        }
    }
}

TEST_F(RuntimeTest, MissingFilesReportFailure) {
    TextFile text;
    ByteFile bytes;
    EXPECT_FALSE(OpenTextFile(*pc, text, "nothing.dat"));
    EXPECT_FALSE(OpenByteFile(*pc, bytes, "nothing.dat"));
    EXPECT_EQ(host.trace.back(), "open failed nothing.dat");
}

TEST_F(RuntimeTest, ByteFilesOpenReadOnlyFilesAndEndWith100PastTheEnd) {
    const std::string path = dir + "/b.dat";
    WriteFileBytes(path, std::string("\x01\x02\x03", 3));
    // With no write permission on the file, an open that asked for writing would be refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    ByteFile file;
    ASSERT_TRUE(OpenByteFile(*pc, file, "b.dat"));
    EXPECT_EQ(ByteFileSize(file), 3u);
    EXPECT_EQ(ReadByte(*pc, file), 1);
    std::uint8_t two[2];
    // Goes on from the byte read before, so the block is 2, 3 and the file is now used up.
    ReadBlock(*pc, file, two, 2);
    EXPECT_EQ(two[1], 3);
    // A read past the end does not return to its caller: it ends the program with exit code 100,
    // which RunUntilEnd hands back.
    EXPECT_EQ(RunUntilEnd([&] { ReadByte(*pc, file); }), 100);
    EXPECT_NE(host.terminal.find("Runtime error 100"), std::string::npos);
    EXPECT_EQ(host.trace.back(), "exit 100");
}

TEST(Numbers, FormatFixedRoundsHalvesUpInItsField) {
    // The field is 3 wide with no decimals. 2.5 gives 3 where rounding halves to even would give
    // 2, and 1234 overruns the field rather than losing a digit.
    const std::vector<std::pair<double, std::string>> cases = {
        {12.5, " 13"}, {0.4, "  0"},  {100.0, "100"}, {20.0, " 20"},
        {25.0, " 25"}, {99.5, "100"}, {2.5, "  3"},   {1234.0, "1234"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FormatFixed(value, 3, 0), text) << value;
    }
}

TEST(Numbers, ParseNumberGivesTheErrorPosition) {
    // 0 means the whole text was a number. Otherwise positions count from 1 and may lie one past
    // the end: 12x fails at 3, the empty text at 1, a lone minus at 2.
    const std::vector<std::pair<std::string, int>> cases = {
        {"7", 0}, {"123", 0}, {"", 1}, {"a", 1}, {" ", 1}, {"$", 1}, {"12x", 3}, {"-", 2}};
    for (const auto& [text, position] : cases) {
        long value = 0;
        EXPECT_EQ(ParseNumber(text, value), position) << "'" << text << "'";
    }
    long value = 0;
    ParseNumber("42", value);
    EXPECT_EQ(value, 42);
}

TEST(Numbers, RandomStaysInRangeAndRepeatsForASeed) {
    auto a = std::make_unique<Pc>();
    auto b = std::make_unique<Pc>();
    // Each PC keeps its own generator state, so equal seeds must give equal draws even with the
    // two called in turn.
    a->runtime.timeOfDaySeed = b->runtime.timeOfDaySeed = 1234;
    SeedRandom(*a);
    SeedRandom(*b);
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 10000; ++i) {
        const int r = Random(*a, 10);
        // Stops the test at once, as r is the index into seen on the next line.
        ASSERT_LT(r, 10);
        ++seen[r];
        ASSERT_EQ(r, Random(*b, 10));
    }
    for (int count : seen) {
        // 10000 draws over 10 values average 1000 each; 800 leaves room for chance, and the fixed
        // seed makes the counts repeatable.
        EXPECT_GT(count, 800);
    }
    EXPECT_EQ(UpperCase('a'), 'A');
    EXPECT_EQ(UpperCase(0x81), 0x81);
    EXPECT_EQ(UpperCase('1'), '1');
}

} // namespace
