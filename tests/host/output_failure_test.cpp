// What a run does when the world fails under it: every output on a full file system (a file
// size limit of 512 bytes, SIGXFSZ ignored) ends the command non-zero with one line naming the
// file and the reason, and leaves neither the output nor a temporary file; a FIFO, a device,
// a folder or a dangling link in the place of an issue file is refused as a missing file is,
// promptly, as vornix check predicts; an export stopped by a signal leaves OUTDIR as it was.
#include "host/stop_signal.h"
#include "platform/output_file.h"
#include "support/test_host.h"
#include "vornix/export_site.h"
#include "vornix/issue_check.h"

#include "contents/contents_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string IssueDir = std::string(VORNIX_SOURCE_DIR) + "/issue";
const std::string Reader = VORNIX_READER_PATH;
const std::string Tool = VORNIX_TOOL_PATH;

struct Outcome {
    int exitCode = -1;
    std::string errors; // standard error
    std::string output; // standard output
};

// Runs a command line in `dir` under a file size limit of `blocks` 512-byte blocks (negative:
// none), with a timeout as the harness's safety net.
Outcome RunIn(const std::string& dir, const std::string& command, int blocks) {
    Outcome o;
    if (blocks < 0) {
        const std::string line =
            "cd '" + dir + "' && timeout 120 " + command + " >out.log 2>err.log";
        const int status = std::system(line.c_str());
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        // The messages go through a pipe to a writer outside the limit.
        const std::string line = "cd '" + dir + "' && (sh -c \"trap '' XFSZ; ulimit -f " +
                                 std::to_string(blocks) + "; exec timeout 120 " + command +
                                 "\" 2>&1 >/dev/null; echo $? >rc.log) | cat >err.log";
        std::system(line.c_str());
        o.exitCode = std::stoi("0" + ReadFileBytes(dir + "/rc.log"));
        fs::remove(dir + "/rc.log");
    }
    o.errors = ReadFileBytes(dir + "/err.log");
    o.output = fs::exists(dir + "/out.log") ? ReadFileBytes(dir + "/out.log") : "";
    fs::remove(dir + "/err.log");
    fs::remove(dir + "/out.log");
    return o;
}

// Every name in `dir` that a writer leaves while it works.
std::vector<std::string> TemporaryNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

struct FullDiskCase {
    const char* name;
    const char* command; // OUT stands for the output's path; LOG for a register log
    const char* output;  // the output's name in the test's folder
    int exitCode;
    bool systemReason; // the line gives the system's "File too large"
    // The file that must be absent, when not the output itself (a folder of files, each whole
    // or absent).
    const char* absent = nullptr;
};

const FullDiskCase FullDiskCases[] = {
    {"wav", "READER --headless --data-dir=ISSUE --max-frames=600 --wav=OUT", "o.wav",
     ExitOutputNotWritten, true},
    {"opl_log", "READER --headless --data-dir=ISSUE --max-frames=600 --opl-log=OUT", "o.txt",
     ExitOutputNotWritten, true},
    {"vgm", "READER --headless --data-dir=ISSUE --max-frames=600 --vgm=OUT", "o.vgm",
     ExitOutputNotWritten, true},
    {"trace",
     "READER --headless --data-dir=ISSUE --max-frames=2000 --keys='wait:20 Enter wait:30 Space "
     "Esc' --trace=OUT",
     "o.trace", ExitOutputNotWritten, true},
    {"shot_at_exit", "READER --headless --data-dir=ISSUE --max-frames=600 --shot-at-exit=OUT",
     "o.png", ExitOutputNotWritten, true},
    {"shot_in_script",
     "READER --headless --data-dir=ISSUE --max-frames=2000 --keys=wait:5\\ shot:OUT\\ wait:5",
     "o.png", ExitOutputNotWritten, true},
    {"video", "READER --headless --data-dir=ISSUE --max-frames=100 --video=OUT", "o.webm",
     ExitOutputNotWritten, false},
    {"opl_render", "TOOL opl-render LOG OUT", "o.wav", ExitOutputNotWritten, true},
    {"music_render", "TOOL music-render ISSUE/vx1_mmsx.dat OUT --seconds=2", "o.wav",
     ExitOutputNotWritten, true},
    {"music_render_vgm", "TOOL music-render ISSUE/vx1_mmsx.dat x.wav --seconds=2 --vgm=OUT",
     "o.vgm", ExitOutputNotWritten, true},
    {"pack", "TOOL pack ISSUE/articles OUT", "o.dat", ExitOutputNotWritten, true},
    {"module", "TOOL module compile ISSUE/music/vx1_mmsx.txt OUT", "o.dat", ExitOutputNotWritten,
     true},
    {"export", "TOOL export ISSUE OUT", "site", ExitOutputNotWritten, true},
    {"preview", "TOOL preview menu ISSUE 1 OUT", "o.png", ExitOutputNotWritten, true},
    {"gif_render", "TOOL gif --render ISSUE/vx1_mgfx.dat OUT", "o.png", ExitOutputNotWritten, true},
    {"icons", "TOOL icons ISSUE OUT", "icons", ExitOutputNotWritten, true, "icons/icon-192.png"},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Expand(std::string text, const std::string& out, const std::string& log) {
    const std::pair<std::string, std::string> names[] = {
        {"READER", Reader}, {"TOOL", Tool}, {"ISSUE", IssueDir}, {"OUT", out}, {"LOG", log}};
    for (const auto& [from, to] : names) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, EndsNonZeroWithOneLineAndLeavesNothing) {
    const FullDiskCase& c = GetParam();
    const std::string dir = FreshTestDir(std::string("full-disk-") + c.name);
    const std::string log = dir + "/input.log";
    ASSERT_EQ(
        RunIn(dir,
              Reader + " --headless --data-dir=" + IssueDir + " --max-frames=300 --opl-log=" + log,
              -1)
            .exitCode,
        3);
    const std::string out = dir + "/" + c.output;
    const Outcome o = RunIn(dir, Expand(c.command, out, log), 0);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.errors;
    const std::vector<std::string> lines = Lines(o.errors);
    std::string told;
    for (const std::string& line : lines) {
        // (The recorder's own summary names the file it writes, the temporary one.)
        if (line.find(c.output) != std::string::npos && line.find(".tmp-") == std::string::npos) {
            EXPECT_TRUE(told.empty()) << "told twice:\n" << o.errors;
            told = line;
        }
    }
    EXPECT_FALSE(told.empty()) << "no line names " << c.output << ":\n" << o.errors;
    if (c.systemReason) {
        EXPECT_NE(told.find("File too large"), std::string::npos) << told;
    }
    const std::string absent = c.absent != nullptr ? dir + "/" + c.absent : out;
    EXPECT_FALSE(fs::exists(absent)) << absent;
    EXPECT_TRUE(TemporaryNames(dir).empty()) << TemporaryNames(dir).front();
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDisk, ::testing::ValuesIn(FullDiskCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(OutputFile, AReadOnlyFolderIsToldWithItsReasonAndTheRunEndsNonZero) {
    const std::string dir = FreshTestDir("read-only-folder");
    const std::string locked = dir + "/locked";
    fs::create_directories(locked);
    ::chmod(locked.c_str(), 0555);
    if (::access(locked.c_str(), W_OK) == 0) {
        ::chmod(locked.c_str(), 0755);
        GTEST_SKIP() << "this user writes into a read-only folder (root)";
    }
    const Outcome o = RunIn(dir,
                            Reader + " --headless --data-dir=" + IssueDir +
                                " --max-frames=100 --wav=" + locked + "/o.wav",
                            0);
    ::chmod(locked.c_str(), 0755);
    EXPECT_EQ(o.exitCode, ExitOutputNotWritten);
    EXPECT_NE(o.errors.find(locked + "/o.wav: Permission denied"), std::string::npos) << o.errors;
}

TEST(OutputFile, AnAbandonedFileIsRemovedAndAFinishedOneIsInPlace) {
    const std::string dir = FreshTestDir("output-file");
    {
        OutputFile out;
        ASSERT_TRUE(OpenOutputFile(out, dir + "/gone.txt"));
        EXPECT_TRUE(WriteOutput(out, "half"));
        EXPECT_TRUE(fs::exists(TemporaryOutputPath(dir + "/gone.txt")));
    }
    EXPECT_FALSE(fs::exists(dir + "/gone.txt"));
    EXPECT_TRUE(TemporaryNames(dir).empty());
    WriteFileBytes(dir + "/kept.txt", "before");
    std::string error;
    ASSERT_TRUE(WriteOutputFile(dir + "/kept.txt", "after", error)) << error;
    EXPECT_EQ(ReadFileBytes(dir + "/kept.txt"), "after");
    EXPECT_FALSE(WriteOutputFile(dir + "/no/such/folder/x.txt", "x", error));
    EXPECT_EQ(error, dir + "/no/such/folder/x.txt: No such file or directory");
}

// In the place of one issue file: each thing the run-time does not open.
struct SpecialCase {
    const char* name;
    void (*make)(const std::string& path);
};

const SpecialCase SpecialCases[] = {
    {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    {"device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    {"directory", [](const std::string& p) { fs::create_directory(p); }},
    {"dangling_link", [](const std::string& p) { fs::create_symlink("nothing-here", p); }},
};

const char* const SpecialFiles[] = {"vx1_data.dat", "vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_mmsx.dat"};

// A copy of the issue's four files and contents in `dir`.
void CopyIssue(const std::string& dir) {
    for (const char* name :
         {"vx1_data.dat", "vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_mmsx.dat", "contents.txt"}) {
        fs::copy_file(IssueDir + "/" + name, dir + "/" + name);
    }
}

const std::string ReadingKeys = " --max-frames=3000 --keys='wait:20 Enter wait:30 Space Esc'";

class SpecialIssueFile : public ::testing::TestWithParam<std::tuple<SpecialCase, const char*>> {};

// The reader ends promptly as with the file missing, and vornix check says so.
TEST_P(SpecialIssueFile, IsRefusedAsAMissingFileAsCheckPredicts) {
    const auto& [special, file] = GetParam();
    const std::string base = FreshTestDir(std::string("special-") + special.name + "-" + file);
    const std::string missing = base + "/missing";
    const std::string replaced = base + "/replaced";
    fs::create_directories(missing);
    fs::create_directories(replaced);
    CopyIssue(missing);
    CopyIssue(replaced);
    fs::remove(missing + "/" + file);
    fs::remove(replaced + "/" + file);
    special.make(replaced + "/" + file);

    const Outcome without =
        RunIn(base, Reader + " --headless --data-dir=" + missing + ReadingKeys, -1);
    const Outcome with =
        RunIn(base, Reader + " --headless --data-dir=" + replaced + ReadingKeys, -1);
    EXPECT_EQ(with.exitCode, without.exitCode) << with.errors;
    EXPECT_EQ(with.output, without.output);

    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    const std::vector<IssueProblem> problems = CheckIssue(replaced, *contents);
    const IssueProblem* told = nullptr;
    for (const IssueProblem& p : problems) {
        if (p.file == file && p.level == ProblemLevel::Error) {
            told = &p;
        }
    }
    ASSERT_NE(told, nullptr) << file;
    EXPECT_NE(told->text.find("as for a missing one"), std::string::npos) << told->text;
    // What check quotes of the reader's words, the reader says.
    const std::size_t open = told->text.rfind("stops with \"");
    if (open != std::string::npos) {
        const std::size_t from = open + 12;
        std::string quoted = told->text.substr(from, told->text.find('"', from) - from);
        const std::size_t gap = quoted.find("< not found"); // the store's message is framed
        if (gap != std::string::npos) {
            quoted = quoted.substr(0, gap);
        }
        EXPECT_NE(with.output.find(quoted), std::string::npos)
            << "check: " << told->text << "\nreader:\n"
            << with.output;
    }

    const Outcome check = RunIn(base, Tool + " check " + replaced, -1);
    EXPECT_EQ(check.exitCode, 1) << check.errors;
    const Outcome exported = RunIn(base, Tool + " export " + replaced + " " + base + "/site", -1);
    EXPECT_EQ(exported.exitCode, 1) << exported.errors;
    EXPECT_FALSE(fs::exists(base + "/site"));
}

INSTANTIATE_TEST_SUITE_P(Issue, SpecialIssueFile,
                         ::testing::Combine(::testing::ValuesIn(SpecialCases),
                                            ::testing::ValuesIn(SpecialFiles)),
                         [](const auto& testInfo) {
                             std::string name = std::string(std::get<0>(testInfo.param).name) +
                                                "_" + std::get<1>(testInfo.param);
                             for (char& c : name) {
                                 c = c == '.' ? '_' : c;
                             }
                             return name;
                         });

// A signal in the middle of an export: nothing of the new site reaches OUTDIR, the previous
// export stays whole, and nothing is left beside it.
TEST(InterruptedExport, LeavesOutdirAsItWas) {
    const std::string dir = FreshTestDir("interrupted-export");
    const fs::path out = fs::path(dir) / "site";
    ExportReport first;
    std::string error;
    ASSERT_TRUE(ExportIssue(IssueDir, out, ExportOptions{}, first, error)) << error;
    WriteFileBytes((out / "index.html").string(), "the previous export");

    for (const int signalNumber : {SIGINT, SIGTERM}) {
        const StopSignalCatcher signals;
        ExportOptions options;
        options.afterFile = [&](int files) {
            if (files == 4) {
                std::raise(signalNumber);
            }
        };
        ExportReport report;
        EXPECT_FALSE(ExportIssue(IssueDir, out, options, report, error));
        EXPECT_TRUE(report.stopped) << error;
        EXPECT_EQ(ReadFileBytes((out / "index.html").string()), "the previous export");
        EXPECT_TRUE(TemporaryNames(dir).empty()) << TemporaryNames(dir).front();
        EXPECT_EQ(fs::directory_iterator(dir) == fs::directory_iterator(), false);
    }
    // A folder holding more than an export is never replaced.
    WriteFileBytes((out / "notes.txt").string(), "mine");
    ExportReport refused;
    EXPECT_FALSE(ExportIssue(IssueDir, out, ExportOptions{}, refused, error));
    EXPECT_EQ(ReadFileBytes((out / "notes.txt").string()), "mine");
    // An export replaces a previous one whole.
    fs::remove(out / "notes.txt");
    ExportReport again;
    ASSERT_TRUE(ExportIssue(IssueDir, out, ExportOptions{}, again, error)) << error;
    EXPECT_NE(ReadFileBytes((out / "index.html").string()), "the previous export");
}

} // namespace
