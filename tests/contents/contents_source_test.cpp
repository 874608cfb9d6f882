/*
 * Checks the parser that turns the text of a contents file into lines for the contents table. One
 * test follows a good text through to its fields, one covers the mark in an article's key, and one
 * gives a text for each broken rule with the place and message expected. The last two run tables
 * of cases, with the text as the trace so that a failure names its case.
 */
#include "contents/contents_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ContentsSource, ReadsHeadingsAndEntriesInScreenOrder) {
    std::vector<ContentsLine> lines;
    std::string error;
    ASSERT_TRUE(ParseContents("# comment\n\nsection 2  das übliche..\r\n"
                              "article 3 vx1d_brennox brennox#1 review\n",
                              lines, error))
        << error;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(lines[0].isArticle);
    // The literal is split because a hex escape takes every hex digit that follows: the "b" of
    // "bliche" would otherwise join \x81.
    EXPECT_EQ(lines[0].title, "das \x81"
                              "bliche..");
    EXPECT_EQ(lines[1].key, "vx1d_brennox") << "kept as written; the table's field cuts it";
    EXPECT_EQ(lines[1].title, "brennox#1 review");
    EXPECT_EQ(lines[1].lineNumber, 4);
}

// A '|' after the 8th character marks the reader's cut as meant; the key is kept whole.
TEST(ContentsSource, AMarkAtTheReadersCutSaysTheCutIsIntended) {
    // "vx1d_bre" has 8 characters, so its mark is at the cut. In the last case the 8 characters
    // before the mark take 9 bytes in UTF-8, since the ü is two bytes there but one in cp437.
    const struct {
        const char* line;
        bool parses;
        const char* key;
        bool intended;
    } cases[] = {
        {"article 3 vx1d_bre|nnox t\n", true, "vx1d_brennox", true},
        {"article 3 vx1d_brennox t\n", true, "vx1d_brennox", false},
        {"article 3 vx1d_br|ennox t\n", false, "", false},  // not where the reader cuts
        {"article 3 vx1d_bre| t\n", false, "", false},      // nothing is cut
        {"article 3 vx1d_bre|nn|ox t\n", false, "", false}, // two marks
        {"article 3 vx1\xC3\xBC_bre|nnox t\n", true, "vx1\x81_brennox", true}, // counted in cp437
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<ContentsLine> lines;
        std::string error;
        ASSERT_EQ(ParseContents(c.line, lines, error), c.parses) << error;
        if (!c.parses) {
            // Column 11 is where the key starts, after the 10 characters of "article 3 ", and not
            // where the mark stands. rfind from position 0 tests only the beginning of the
            // message.
            EXPECT_EQ(error.rfind("line 1, column 11: the mark '|'", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(lines[0].key, c.key);
        EXPECT_EQ(lines[0].cutIntended, c.intended);
    }
}

TEST(ContentsSource, RefusesWhatBreaksTheTablesRulesWithTheLine) {
    std::string many;
    for (int i = 0; i < 21; ++i) {
        many += "article " + std::to_string(2 + i) + " k t\n";
    }
    std::string sections;
    for (int i = 0; i < 6; ++i) {
        // Rows 2 to 7 leave row 20 free for the article, so the sixth section is the only fault.
        sections += "section " + std::to_string(2 + i) + " s\n";
    }
    // The line and the column an editor is sent to (0: the contents as a whole).
    const struct {
        std::string text;
        int line;
        // Counted from 1; a missing part is reported just past the end of the line, as in "article
        // 3 k", whose 11 characters give column 12.
        int column;
        std::string message;
    } cases[] = {
        {"article 1 k t\n", 1, 9, "row 1 is outside 2..24"},
        {"article 25 k t\n", 1, 9, "row 25 is outside 2..24"},
        {"section 3 a\narticle  3 k t\n", 2, 10, "row 3 is used twice"},
        {"article 5 k t\narticle 4 k t\n", 2, 9, "article rows must rise"},
        {many, 21, 1, "more than 20 articles"},
        {sections + "article 20 k t\n", 6, 1, "more than 5 sections"},
        {"article 3 k\n", 1, 12, "the article has no title"},
        {"article 3\n", 1, 10, "the article has no key"},
        {"  entry 3 k t\n", 1, 3, "expected"},
        {"section x heading\n", 1, 9, "expected"},
        {"article 3 k euro \xE2\x82\xAC\n", 1, 18, "a character"},
        {"article 3 k\xE2\x82\xAC t\n", 1, 12, "a character"},
        {"section 3 " + std::string(41, 's') + "\narticle 4 k t\n", 1, 11, "the heading is longer"},
        {"# only a comment\n", 0, 0, "the contents have no article"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ContentsLine> lines;
        SourceError error;
        EXPECT_FALSE(ParseContents(c.text, lines, error));
        EXPECT_EQ(error.line, c.line) << error.message;
        EXPECT_EQ(error.column, c.column) << error.message;
        EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
        // The overload with a string error must refuse the same text and give the same place and
        // message, already formatted.
        std::string text;
        EXPECT_FALSE(ParseContents(c.text, lines, text));
        EXPECT_EQ(text, FormatSourceError(error));
    }
}

} // namespace
