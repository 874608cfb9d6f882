/*
 * Loads the contents table of an issue folder, from its own contents file when that can be read
 * and from the built-in table otherwise.
 */
#include "vornix/folder_contents.h"

#include "platform/runtime.h"
#include "shell/issue_folder.h"

void ContentsTableFromLines(const std::vector<ContentsLine>& lines, ContentsTable& table) {
    AssignContentsTable(ContentsRecords(lines), table);
}

ContentsOrigin LoadFolderContents(const std::filesystem::path& dir, ContentsTable& table,
                                  std::string& error, const std::string& shownAs) {
    // The built-in table goes in first, so it stands on both early returns; lines replace it once
    // they have parsed without error.
    BuildContentsTable(table);
    const std::string name = FindNameIgnoringCase(dir.string(), IssueContentsFile);
    std::vector<std::uint8_t> bytes;
    if (name.empty() || !ReadWholeFile((dir / name).string(), bytes)) {
        return ContentsOrigin::BuiltIn;
    }
    std::vector<ContentsLine> lines;
    SourceError placed;
    if (!ParseContents(std::string(bytes.begin(), bytes.end()), lines, placed)) {
        // A caller's `shownAs` goes in front of the path the file was read from.
        placed.file = shownAs.empty() ? (dir / name).string() : shownAs;
        error = FormatSourceError(placed);
        return ContentsOrigin::Broken;
    }
    ContentsTableFromLines(lines, table);
    return ContentsOrigin::Folder;
}

std::string ContentsOriginLine(const std::filesystem::path& dir, ContentsOrigin origin) {
    if (origin == ContentsOrigin::Folder) {
        return "contents: " + FindNameIgnoringCase(dir.string(), IssueContentsFile);
    }
    return "contents: compiled in";
}
