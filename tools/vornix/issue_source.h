// The issue a tool's ISSUE argument names: a folder as it is, or a zip as an archive keeps it,
// whose issue is read as the reader reads it (host/issue_zip.h, with the same bounds) and laid
// out in a scratch folder the tool works in. The scratch folder goes with the record.
#pragma once

#include <filesystem>
#include <string>

struct ToolIssue {
    std::string named;           // as the command line names it
    std::filesystem::path dir;   // the folder the tool reads
    bool scratch = false;        // `dir` holds the zip's issue and is removed at the end
    std::string contentsShownAs; // the zip's contents file as messages name it; empty: a folder

    ToolIssue() = default;
    ToolIssue(const ToolIssue&) = delete;
    ToolIssue& operator=(const ToolIssue&) = delete;
    ~ToolIssue();
};

// Opens the issue at `named`; false with the one-line reason when the zip cannot be read or
// holds no issue.
bool OpenToolIssue(const std::string& named, ToolIssue& issue, std::string& error);
