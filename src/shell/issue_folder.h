// Where the reader finds its issue when the command line names no folder: the current folder
// when it holds an issue, else the issue installed beside the program (share/vornixsys/issue
// under the prefix the program itself is installed in).
#pragma once

#include <filesystem>
#include <string>

// True when `dir` holds at least one of the issue's four files.
bool HoldsIssue(const std::filesystem::path& dir);

// `current` when it holds an issue; else the installed issue of the program at `program` when
// that folder holds one; else `current`, whose missing files the program then reports.
std::string DefaultIssueFolder(const std::string& current, const std::filesystem::path& program);

// The running program's own file (/proc/self/exe); empty when it cannot be told.
std::filesystem::path RunningProgramPath();
