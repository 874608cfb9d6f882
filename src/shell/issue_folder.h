// Where the reader finds its issue when the command line names no folder: the current folder
// when it holds an issue, else the issue installed beside the program (share/vornixsys/issue
// under the prefix the program itself is installed in). And what the hosts' start reads of an
// issue before the program runs: whether it is there at all, and its own contents file.
#pragma once

#include "platform/issue_files.h"
#include "platform/pc.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The four files an issue is made of, as the program opens them.
extern const std::array<const char*, 4> IssueFiles;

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
