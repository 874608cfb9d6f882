// The contents an issue folder's tools work with: the folder's own contents.txt (any case)
// when it has one, as the reader reads it at its start; else the contents built in.
#pragma once

#include "contents/contents_source.h"
#include "contents/contents_table.h"

#include <filesystem>
#include <string>
#include <vector>

enum class ContentsOrigin { Folder, BuiltIn, Broken };

// Fills `table` as the reader's BuildContentsTable would from the lines: each text cut to its
// field, at most 20 articles and 5 sections.
void ContentsTableFromLines(const std::vector<ContentsLine>& lines, ContentsTable& table);

// Folder: `table` holds DIR/contents.txt. BuiltIn: the folder has none; `table` holds the
// contents built in. Broken: the reader and the build would refuse DIR/contents.txt, `error`
// says where and why (the file named as `shownAs` when given), and `table` holds the contents
// built in.
ContentsOrigin LoadFolderContents(const std::filesystem::path& dir, ContentsTable& table,
                                  std::string& error, const std::string& shownAs = {});

// What the tools say of the table they read: "contents: contents.txt" (the file's name) or
// "contents: compiled in".
std::string ContentsOriginLine(const std::filesystem::path& dir, ContentsOrigin origin);
