/*
 * Fills the menu's fixed-size contents table from a list of records, taken from the running issue
 * when it has any and from the compiled-in list otherwise; both routes meet in
 * AssignContentsTable.
 */
#include "contents/contents_table.h"

#include "platform/narrow.h"

void AssignContentsTable(std::span<const ContentsRecord> lines, ContentsTable& t) {
    t = ContentsTable{};
    int articles = 0;
    int sections = 0;
    for (const ContentsRecord& line : lines) {
        if (line.isArticle && articles < MaxArticles) {
            // The counter is raised before it is used as an index, so the first article lands in
            // slot 1 and slot 0 stays empty; the final count is also the last used slot.
            ArticleEntry& entry = t.articles[Narrow<std::size_t>(++articles)];
            entry.title = line.title;
            entry.key = line.key;
            entry.row = Narrow<std::uint8_t>(line.row);
        } else if (!line.isArticle && sections < MaxSections) {
            SectionEntry& entry = t.sections[Narrow<std::size_t>(++sections)];
            entry.title = line.title;
            entry.row = Narrow<std::uint8_t>(line.row);
        }
    }
    t.articleCount = Narrow<std::uint8_t>(articles);
    t.sectionCount = Narrow<std::uint8_t>(sections);
}

std::vector<ContentsRecord> CompiledContents() {
    std::vector<ContentsRecord> lines;
    for (int i = 0; i < IssueContentsCount; ++i) {
        const ContentsSource& line = IssueContents[i];
        lines.push_back({line.isArticle, line.row, line.key, line.title});
    }
    return lines;
}

void BuildContentsTable(const Pc& pc, ContentsTable& t) {
    if (pc.runtime.issueContents.empty()) {
        BuildContentsTable(t);
    } else {
        AssignContentsTable(pc.runtime.issueContents, t);
    }
}

void BuildContentsTable(ContentsTable& t) {
    AssignContentsTable(CompiledContents(), t);
}
