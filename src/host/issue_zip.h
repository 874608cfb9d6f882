// An issue as an archive keeps it: one zip with the four data files in a folder (or at the
// top), perhaps beside the DOS program, a FILE_ID.DIZ and other folders. The issue is the
// shallowest folder holding all four files (any case), the zip's order deciding between
// folders of one depth; failing that, the first folder so found that holds any of them, whose
// missing files the program then reports. Only its four files and its contents.txt are read,
// each no further than the reader can use of it; everything else in the zip is ignored.
#pragma once

#include "platform/pc.h"

#include <string>
#include <vector>

struct IssueZip {
    std::string folder;            // inside the zip, "" for the top; no trailing '/'
    std::vector<MemoryFile> files; // the issue's files under their names in the zip
    std::string contentsEntry;     // the contents file's whole entry name; empty when none
};

// Whether the data path names a zip rather than a folder: a file whose name ends in ".zip"
// (any case).
bool IsZipPath(const std::string& path);

// Reads the issue out of the zip at `path`; false with the reason (one line, without the
// zip's name) when the zip is broken, truncated or holds no issue, or when a file of the issue
// is encrypted, broken, stored in a way the library cannot read, or larger than the reader
// reads of it.
bool ReadIssueZip(const std::string& path, IssueZip& issue, std::string& error);
