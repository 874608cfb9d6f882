// The contents an issue folder's tools work with: the folder's own contents.txt when it has
// one, so that an editor sees their own menu before the reader is rebuilt with it; else the
// contents built in.
#pragma once

#include "contents/contents_table.h"
#include "contents/contents_source.h"

#include <filesystem>
#include <string>
#include <vector>

enum class ContentsOrigin { Folder, BuiltIn, Broken };

// Fills `table` as the reader's BuildContentsTable would from the lines: each text cut to its
// field, at most 20 articles and 5 sections.
void ContentsTableFromLines(const std::vector<ContentsLine>& lines, ContentsTable& table);

// Folder: `table` holds DIR/contents.txt. BuiltIn: the folder has none; `table` holds the
// contents built in. Broken: the build would refuse DIR/contents.txt, `error` says where and
// why, and `table` holds the contents built in.
ContentsOrigin LoadFolderContents(const std::filesystem::path& dir, ContentsTable& table,
                                  std::string& error);
