// Where the reader finds its issue when the command line names no folder: the current folder
// when it holds an issue, else the issue installed beside the program (share/vornixsys/issue
// under the prefix the program itself is installed in). And what the hosts' start reads of an
// issue before the program runs: whether it is there at all, and its own contents file.
#pragma once

#include "platform/pc.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The four files an issue is made of, as the program opens them.
extern const std::array<const char*, 4> IssueFiles;
// The issue's own contents file (the toolkit's text form), found in any case as the others.
constexpr const char* IssueContentsFile = "contents.txt";

// The most of a file of the issue the reader can use, from its format: the music module's
// size is a 16-bit count (the player refuses 64 KiB); a 320x200 picture's codes take at most
// 12 bits a pixel (96,000 bytes and their block counts), so 256 KiB holds any with room for
// its tables and extensions; the article store is read line by line, and an issue came on a
// 1.44 MB floppy disk; the contents file has 25 lines of at most 255 characters and comments,
// 64 KiB. 0 for a name that is none of the issue's files.
std::size_t IssueFileByteLimit(std::string_view name);

// True when `dir` holds at least one of the issue's four files (any case).
bool HoldsIssue(const std::filesystem::path& dir);
// The same for the files the PC's program would open (its in-memory files, its data folder).
bool PcHoldsIssue(const Pc& pc);

// Reads the issue's own contents file as the program would find it into
// pc.runtime.issueContents, checked as the build checks the file it compiles in. True when it
// is read or there is none (the compiled-in contents serve; `found` false); false with where
// and why ("line 3, column 9: ...", without the file's name) when it breaks a rule.
bool ReadIssueContents(Pc& pc, bool& found, std::string& error);

// `current` when it holds an issue; else the installed issue of the program at `program` when
// that folder holds one; else `current`, whose missing files the program then reports.
std::string DefaultIssueFolder(const std::string& current, const std::filesystem::path& program);

// The running program's own file (/proc/self/exe); empty when it cannot be told.
std::filesystem::path RunningProgramPath();
