/*
 * Fills a contents table for an issue folder, from the folder's own text file if that opens and
 * parses, else from the built-in contents. The text is parsed completely into lines before they
 * replace the table, so a parse failure cannot leave it half filled.
 */
#include "vornix/folder_contents.h"

#include "platform/narrow.h"

#include <fstream>
#include <sstream>

void ContentsTableFromLines(const std::vector<ContentsLine>& lines, ContentsTable& table) {
    table = ContentsTable{};
    int articles = 0;
    int sections = 0;
    for (const ContentsLine& line : lines) {
        // Entries count from 1, hence the increment before the index; slot 0 keeps its default. A
        // line beyond its kind's limit is skipped, yet later lines of the other kind still go in.
        if (line.isArticle && articles < MaxArticles) {
            ArticleEntry& entry = table.articles[Narrow<std::size_t>(++articles)];
            entry.title = line.title;
            entry.key = line.key;
            entry.row = Narrow<std::uint8_t>(line.row);
        } else if (!line.isArticle && sections < MaxSections) {
            SectionEntry& entry = table.sections[Narrow<std::size_t>(++sections)];
            entry.title = line.title;
            entry.row = Narrow<std::uint8_t>(line.row);
        }
    }
    table.articleCount = Narrow<std::uint8_t>(articles);
    table.sectionCount = Narrow<std::uint8_t>(sections);
}

ContentsOrigin LoadFolderContents(const std::filesystem::path& dir, ContentsTable& table,
                                  std::string& error) {
    // Put in first, so that both early returns below leave a usable table.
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
