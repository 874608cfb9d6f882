// What the reader's start reads of an issue before the program runs, run as the reader and the
// toolkit are: an issue as an archive keeps it (a folder of DOS names, or its zip, beside the
// DOS program), with its own contents.txt; hostile zips; a folder without an issue.
#include "support/test_host.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string IssueDir = std::string(VORNIX_SOURCE_DIR) + "/issue";

struct Entry {
    std::string name; // ending in '/': a folder
    std::string bytes;
};

// The issue's contents with two titles changed, as an editor would.
std::string ChangedContents() {
    std::string text = ReadFileBytes(IssueDir + "/contents.txt");
    const auto change = [&](const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    change("das übliche..", "ganz neu..");
    change("vx1d_edi editorial", "vx1d_edi vorwort");
    return text;
}

// The issue as an archive holds it: the DOS program and its description beside the data
// files in upper case, in a folder, with a folder of something else before it.
std::vector<Entry> ArchivedIssue(const std::string& contents) {
    std::vector<Entry> entries = {
        {"VORNIX1/", ""},
        {"VORNIX1/VORNIX.EXE", "MZ\x90"},
        {"VORNIX1/FILE_ID.DIZ", "VORNIX Sys #1\r\n"},
        {"EXTRAS/VX1_DATA.DAT", "not the issue"},
    };
    for (const char* name : {"vx1_data.dat", "vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_mmsx.dat"}) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        entries.push_back({"VORNIX1/" + upper, ReadFileBytes(IssueDir + "/" + name)});
    }
    if (!contents.empty()) {
        entries.push_back({"VORNIX1/CONTENTS.TXT", contents});
    }
    return entries;
}

// A source of `size` zero bytes, never held in memory at once.
zip_int64_t Zeros(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& left = *static_cast<zip_uint64_t*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min(length, left);
        std::memset(data, 0, n);
        left -= n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = 1ull << 30;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

// Writes the zip with libzip; `gigabyteOfZeros` names an entry of 1 GiB of zeros to add.
void WriteZip(const std::string& path, const std::vector<Entry>& entries,
              const std::string& gigabyteOfZeros = "") {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(zip, nullptr) << code;
    for (const Entry& e : entries) {
        if (e.name.back() == '/') {
            ASSERT_GE(zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* source = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
        ASSERT_GE(zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    zip_uint64_t left = 1ull << 30;
    if (!gigabyteOfZeros.empty()) {
        zip_source_t* source = zip_source_function(zip, Zeros, &left);
        const zip_int64_t index = zip_file_add(zip, gigabyteOfZeros.c_str(), source, 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// Marks the entry encrypted (the general purpose flag's bit 0, in its local and its central
// header), as a zip made with a password has it.
void MarkEncrypted(std::string& zip, const std::string& name) {
    const auto patch = [&](const char* signature, std::size_t nameLengthAt, std::size_t nameAt,
                           std::size_t flagsAt) {
        for (std::size_t at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 4)) {
            const std::size_t length = static_cast<unsigned char>(zip[at + nameLengthAt]) |
                                       static_cast<unsigned char>(zip[at + nameLengthAt + 1]) << 8;
            if (zip.compare(at + nameAt, length, name) == 0) {
                zip[at + flagsAt] = static_cast<char>(zip[at + flagsAt] | 1);
            }
        }
    };
    patch("PK\x03\x04", 26, 30, 6);
    patch("PK\x01\x02", 28, 46, 8);
}

struct ProcessResult {
    int exitCode = -1;
    std::string output;
};

ProcessResult RunCommand(const std::string& program, const std::string& args) {
    const std::string outPath = FreshTestDir("issue-start-out") + "/out.txt";
    const int status = std::system((program + " " + args + " >" + outPath + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(outPath)};
}

bool Traced(const std::string& trace, const std::string& text) {
    return trace.find(text) != std::string::npos;
}

// The folder of DOS names and its zip, with their own contents.txt and without: the menu is
// the issue's own, or the one compiled in; the tools read the same table and say which.
TEST(IssueStart, AnIssueAsTheArchiveHoldsItShowsItsOwnMenu) {
    const std::string scratch = FreshTestDir("archived-issue");
    for (const bool own : {true, false}) {
        const std::vector<Entry> entries = ArchivedIssue(own ? ChangedContents() : "");
        const std::string zip = scratch + (own ? "/own.zip" : "/plain.ZIP");
        WriteZip(zip, entries);
        const std::string folder = scratch + (own ? "/own" : "/plain");
        for (const Entry& e : entries) {
            if (e.name.back() == '/') {
                std::filesystem::create_directories(folder + "/" + e.name);
            } else {
                std::filesystem::create_directories(
                    std::filesystem::path(folder + "/" + e.name).parent_path());
                WriteFileBytes(folder + "/" + e.name, e.bytes);
            }
        }
        for (const std::string& issue : {zip, folder + "/VORNIX1"}) {
            SCOPED_TRACE(issue);
            const std::string trace = scratch + "/trace.txt";
            const std::string shot =
                scratch + (own ? "/own-" : "/plain-") + (issue == zip ? "zip" : "folder") + ".png";
            const ProcessResult run = RunCommand(
                VORNIX_READER_PATH, "--headless --data-dir=" + issue + " --trace=" + trace +
                                        " --keys='wait:5 shot:" + shot + " Esc' nosound");
            EXPECT_EQ(run.exitCode, 3) << run.output; // the key script is used up in the menu
            const std::string traced = ReadFileBytes(trace);
            EXPECT_EQ(Traced(traced, "\"ganz neu..\""), own) << traced;
            EXPECT_EQ(Traced(traced, "(VORWORT)"), own) << traced;
            EXPECT_EQ(Traced(traced, "(EDITORIAL)"), !own) << traced;
            EXPECT_TRUE(Traced(traced, "open vx1_bgfx.dat")) << traced;
            EXPECT_FALSE(Traced(traced, "open failed")) << traced;

            const std::string said = own ? "contents: CONTENTS.TXT\n" : "contents: compiled in\n";
            const ProcessResult check = RunCommand(VORNIX_TOOL_PATH, "check " + issue);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(check.output.rfind(said, 0), 0u) << check.output;
            const ProcessResult preview = RunCommand(
                VORNIX_TOOL_PATH, "preview menu " + issue + " 1 " + scratch + "/menu.png");
            EXPECT_EQ(preview.exitCode, 0) << preview.output;
            EXPECT_EQ(preview.output, "vornix preview: " + said);
        }
    }
    const ProcessResult exported =
        RunCommand(VORNIX_TOOL_PATH, "export " + scratch + "/own.zip " + scratch + "/site");
    EXPECT_EQ(exported.exitCode, 0) << exported.output;
    EXPECT_EQ(exported.output.rfind("vornix export: contents: CONTENTS.TXT\n", 0), 0u)
        << exported.output;
    EXPECT_NE(ReadFileBytes(scratch + "/site/index.html").find(">vorwort</a>"), std::string::npos);
}

// What the start refuses, in one line with exit code 2 before the program starts: the reader
// and the tools alike.
TEST(IssueStart, RefusesWhatItCannotReadInOneLine) {
    const std::string scratch = FreshTestDir("refused-issues");
    const auto zipOf = [&](const std::string& name, const std::vector<Entry>& entries) {
        WriteZip(scratch + "/" + name, entries);
        return scratch + "/" + name;
    };
    std::vector<Entry> brokenContents = ArchivedIssue("section 2 a\narticle 1 k t\n");

    const std::string whole = ReadFileBytes(zipOf("whole.zip", ArchivedIssue("")));
    WriteFileBytes(scratch + "/truncated.zip", whole.substr(0, whole.size() / 2));
    std::string encrypted = whole;
    MarkEncrypted(encrypted, "VORNIX1/VX1_DATA.DAT");
    WriteFileBytes(scratch + "/encrypted.zip", encrypted);
    WriteFileBytes(scratch + "/notazip.zip", "PK but not a zip at all");
    std::vector<Entry> big = ArchivedIssue("");
    big.erase(std::remove_if(big.begin(), big.end(),
                             [](const Entry& e) { return e.name == "VORNIX1/VX1_MGFX.DAT"; }),
              big.end());
    WriteZip(scratch + "/zeros.zip", big, "VORNIX1/VX1_MGFX.DAT");

    const std::string empty = FreshTestDir("refused-issues-empty");
    const std::string beside = FreshTestDir("refused-issues-beside");
    WriteFileBytes(beside + "/FILE_ID.DIZ", "no issue here");
    const std::string broken = FreshTestDir("refused-issues-contents");
    for (const char* name : {"vx1_data.dat", "vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_mmsx.dat"}) {
        WriteFileBytes(broken + "/" + name, ReadFileBytes(IssueDir + "/" + name));
    }
    WriteFileBytes(broken + "/Contents.txt", "section 2 a\n\narticle 1 k t\n");

    const struct {
        std::string path;
        std::string line; // the whole line after "vornixsys: "
    } cases[] = {
        {scratch + "/truncated.zip", scratch + "/truncated.zip: Not a zip archive"},
        {scratch + "/encrypted.zip", scratch + "/encrypted.zip: VORNIX1/VX1_DATA.DAT is encrypted"},
        {scratch + "/notazip.zip", scratch + "/notazip.zip: Not a zip archive"},
        {scratch + "/zeros.zip",
         scratch + "/zeros.zip: VORNIX1/VX1_MGFX.DAT is 1073741824 bytes, more than the 262144 "
                   "the reader reads of it"},
        {zipOf("none.zip", {{"README.TXT", "x"}}),
         scratch + "/none.zip: it holds no issue (none of vx1_data.dat, vx1_mgfx.dat, "
                   "vx1_bgfx.dat, vx1_mmsx.dat in any folder)"},
        {zipOf("contents.zip", brokenContents),
         scratch + "/contents.zip:VORNIX1/CONTENTS.TXT: line 2, column 9: row 1 is outside 2..24"},
        {broken, broken + "/Contents.txt: line 3, column 9: row 1 is outside 2..24"},
        {empty, "the data folder " + empty +
                    " holds no issue (none of vx1_data.dat, vx1_mgfx.dat, vx1_bgfx.dat, "
                    "vx1_mmsx.dat)"},
        {beside, "the data folder " + beside +
                     " holds no issue (none of vx1_data.dat, vx1_mgfx.dat, vx1_bgfx.dat, "
                     "vx1_mmsx.dat)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const char* host : {"--headless", ""}) {
            const ProcessResult run =
                RunCommand(VORNIX_READER_PATH, std::string(host) + " --data-dir=" + c.path);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.output, "vornixsys: " + c.line + "\n");
        }
        if (c.path.ends_with(".zip") && c.path.find("contents") == std::string::npos) {
            const ProcessResult check = RunCommand(VORNIX_TOOL_PATH, "check " + c.path);
            EXPECT_EQ(check.exitCode, 2);
            EXPECT_EQ(check.output, "vornix check: " + c.line + "\n");
        }
    }
}

// A folder with some of the files keeps the program's own messages.
TEST(IssueStart, AFolderWithSomeOfTheFilesRunsTheProgram) {
    const std::string dir = FreshTestDir("some-files");
    WriteFileBytes(dir + "/VX1_MGFX.DAT", ReadFileBytes(IssueDir + "/vx1_mgfx.dat"));
    const ProcessResult run =
        RunCommand(VORNIX_READER_PATH, "--headless --data-dir=" + dir + " nosound");
    EXPECT_NE(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("Can't find picvx1_bgfx.dat"), std::string::npos) << run.output;
}

} // namespace
