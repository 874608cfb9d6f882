#include "vornix/folder_contents.h"

#include "platform/narrow.h"

#include <fstream>
#include <sstream>

void ContentsTableFromLines(const std::vector<ContentsLine>& lines, ContentsTable& table) {
    AssignContentsTable(ContentsRecords(lines), table);
}

ContentsOrigin LoadFolderContents(const std::filesystem::path& dir, ContentsTable& table,
                                  std::string& error) {
    BuildContentsTable(table);
    std::ifstream in(dir / "contents.txt", std::ios::binary);
    if (!in) {
        return ContentsOrigin::BuiltIn;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ContentsLine> lines;
    SourceError placed;
    if (!ParseContents(text.str(), lines, placed)) {
        placed.file = (dir / "contents.txt").string();
        error = FormatSourceError(placed);
        return ContentsOrigin::Broken;
    }
    ContentsTableFromLines(lines, table);
    return ContentsOrigin::Folder;
}
