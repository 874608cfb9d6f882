// The run-time's fault plan and in-memory files: a file that opens and then fails on read
// ends the program with the planned error number, wherever the read comes from; the heap
// limit makes an allocation fail with error 203.
#include "platform/runtime.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh directory with f.dat in it. The host is declared before the Pc because
// the Pc is given its address, and members are destroyed in reverse order.
struct FaultTest : ::testing::Test {
    RecordingHost host;
    std::unique_ptr<Pc> pc = std::make_unique<Pc>(&host);
    std::string dir;
    void SetUp() override {
        dir = FreshTestDir("faults");
        pc->runtime.dataDir = dir;
        WriteFileBytes(dir + "/f.dat", "line 1\r\nline 2\r\nline 3\r\n");
    }
    void PlanReadFault(const std::string& name, int error, std::size_t readable) {
        pc->runtime.faults = FaultPlan{name, error, readable};
    }
};

struct ReadCase {
    const char* what;
    std::size_t readable;     // bytes of f.dat that read before the fault
    int expectedEnd;          // exit code, -1: no end
    std::string expectedRead; // what was read before the end
    // Reads f.dat, appending what it gets to `read`.
    std::function<void(Pc&, std::string& read)> reader;
};

// Asks for 30 bytes of a file of 24, so without an earlier fault the read past the end must stop
// it. A byte is appended only once its read has returned, so `read` holds just what came before
// the end.
void ReadBytes(Pc& pc, std::string& read) {
    ByteFile f;
    ASSERT_TRUE(OpenByteFile(pc, f, "f.dat"));
    EXPECT_EQ(ByteFileSize(f), 24u) << "the size is the file's, fault or not";
    for (int i = 0; i < 30; ++i) {
        read += static_cast<char>(ReadByte(pc, f));
    }
}

// The fourth block lies wholly past the end of the file. A block that fails adds nothing, even if
// some of its bytes were readable: with 12 readable bytes, the second block needs bytes 8 to 15
// and only the first is kept.
void ReadBlocks(Pc& pc, std::string& read) {
    ByteFile f;
    ASSERT_TRUE(OpenByteFile(pc, f, "f.dat"));
    for (int i = 0; i < 4; ++i) {
        std::uint8_t block[8];
        ReadBlock(pc, f, block, sizeof block);
        read.append(reinterpret_cast<const char*>(block), sizeof block);
    }
}

// Asks for the end of the file before each line, so it never reads past it. The bar after each
// line shows where one stopped.
void ReadLines(Pc& pc, std::string& read) {
    TextFile f;
    ASSERT_TRUE(OpenTextFile(pc, f, "f.dat"));
    while (!TextEof(f)) {
        read += ReadTextLine(pc, f, 41) + "|";
    }
}

TEST_F(FaultTest, AReadThatReachesTheFaultEndsWithThePlannedError) {
    const ReadCase cases[] = {
        {"bytes: the fault after 10 bytes", 10, ErrorCrc, "line 1\r\nli", ReadBytes},
        {"bytes: the fault at the start", 0, ErrorCrc, "", ReadBytes},
        {"bytes: a fault behind the end leaves the read past the end", 100, ErrorDiskRead,
         "line 1\r\nline 2\r\nline 3\r\n", ReadBytes},
        {"blocks: the block that reaches the fault fails", 12, ErrorCrc, "line 1\r\n", ReadBlocks},
        {"blocks: a fault behind the end leaves the read past the end", 100, ErrorDiskRead,
         "line 1\r\nline 2\r\nline 3\r\n", ReadBlocks},
        {"lines: the line that reaches the fault fails", 11, ErrorCrc, "line 1|", ReadLines},
        {"lines: a fault on the line end fails too", 14, ErrorCrc, "line 1|", ReadLines},
        {"lines: a fault behind the end: lines to the end, no error", 24, -1,
         "line 1|line 2|line 3|", ReadLines},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Pc keeps the state of one case out of the next. The host lives on through all of
        // them, so its terminal text is cleared by hand.
        pc = std::make_unique<Pc>(&host);
        pc->runtime.dataDir = dir;
        host.terminal.clear();
        PlanReadFault("f.dat", ErrorCrc, c.readable);
        std::string read;
        EXPECT_EQ(RunUntilEnd([&] { c.reader(*pc, read); }), c.expectedEnd);
        EXPECT_EQ(read, c.expectedRead);
        if (c.expectedEnd == ErrorCrc) {
            EXPECT_EQ(host.terminal, "Runtime error 154: CRC error in data\n");
        }
    }
}

TEST_F(FaultTest, OtherFilesAndAnEmptyPlanReadAsUsual) {
    WriteFileBytes(dir + "/g.dat", "abc");
    PlanReadFault("g.dat", ErrorHardwareFailure, 1);
    std::string read;
    // The plan names g.dat, so f.dat reads through to its own end and fails there with the
    // ordinary disk read error, not the planned one.
    EXPECT_EQ(RunUntilEnd([&] { ReadBytes(*pc, read); }), ErrorDiskRead) << "f.dat has no fault";
    PlanReadFault("f.dat", 0, 1);
    read.clear();
    EXPECT_EQ(RunUntilEnd([&] { ReadLines(*pc, read); }), -1) << "error number 0 plans nothing";
    EXPECT_EQ(read, "line 1|line 2|line 3|");
}

TEST_F(FaultTest, MemoryFilesComeBeforeTheDataDirectory) {
    // The same name also exists in the data directory, so getting x and y shows which one was
    // opened. A lone carriage return ends a line, and the last line counts without one.
    pc->runtime.memoryFiles.push_back(MemoryFile{"f.dat", {'x', '\r', 'y'}});
    pc->runtime.memoryFiles.push_back(MemoryFile{"only-here.dat", {1, 2}});
    std::string read;
    ReadLines(*pc, read);
    EXPECT_EQ(read, "x|y|");
    ByteFile f;
    ASSERT_TRUE(OpenByteFile(*pc, f, "only-here.dat"));
    EXPECT_EQ(ByteFileSize(f), 2u);
    EXPECT_EQ(host.trace.back(), "open only-here.dat");
}

TEST_F(FaultTest, AnAllocationBeyondTheHeapLimitEndsWithError203) {
    pc->runtime.heapLimitBytes = 1000;
    std::uint8_t* first = AllocateBlock(*pc, 600);
    ASSERT_NE(first, nullptr);
    // 600 + 401 is 1001 bytes, one more than the limit.
    EXPECT_EQ(RunUntilEnd([&] { AllocateBlock(*pc, 401); }), ErrorOutOfMemory);
    EXPECT_EQ(host.terminal, "Runtime error 203: heap overflow error\n");
    EXPECT_EQ(pc->runtime.heapBlocks.size(), 1u) << "the failed block is not taken";
    FreeBlock(*pc, first);
    // Zero after freeing the only block shows that the refused 401 bytes were not left in the
    // count.
    EXPECT_EQ(pc->runtime.heapBytesInUse, 0u);
}

} // namespace
