/*
 * Splits the compiled-in list into numbered article and section tables in one pass, keeping the
 * list's order within each.
 */
#include "contents/contents_table.h"

#include "platform/narrow.h"

void BuildContentsTable(ContentsTable& t) {
    t = ContentsTable{};
    int articles = 0;
    int sections = 0;
    for (int i = 0; i < IssueContentsCount; ++i) {
        const ContentsSource& line = IssueContents[i];
        if (line.isArticle && articles < MaxArticles) {
            // The count goes up before it is used, so entries start at slot 1; articles beyond the
            // 20th are dropped.
            ArticleEntry& entry = t.articles[++articles];
            entry.title = line.title;
            entry.key = line.key;
            entry.row = line.row;
        } else if (!line.isArticle && sections < MaxSections) {
            SectionEntry& entry = t.sections[++sections];
            entry.title = line.title;
            entry.row = line.row;
        }
    }
    t.articleCount = Narrow<std::uint8_t>(articles);
    t.sectionCount = Narrow<std::uint8_t>(sections);
}
