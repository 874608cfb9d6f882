/*
 * Checks ParseContents, which turns the text of a contents file into a list of headings and
 * articles or refuses it with a message. Accepted texts are compared field by field, including the
 * conversion from UTF-8 to code page 437 and the mark for an intended key cut. Refused texts are
 * compared by the start of the message, which names the offending line where there is one.
 */
#include "contentsgen/contents_source.h"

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
    // The literal is split because the b would otherwise be read as part of the hexadecimal
    // escape.
    EXPECT_EQ(lines[0].title, "das \x81"
                              "bliche..");
    EXPECT_EQ(lines[1].key, "vx1d_brennox") << "kept as written; the table's field cuts it";
    EXPECT_EQ(lines[1].title, "brennox#1 review");
    EXPECT_EQ(lines[1].lineNumber, 4);
}

// A '|' after the 8th character marks the reader's cut as meant; the key is kept whole.
TEST(ContentsSource, AMarkAtTheReadersCutSaysTheCutIsIntended) {
    // "vx1d_bre" has 8 characters, so only a mark directly after it, with more key to follow, is
    // accepted. In the last case the ü is two bytes in the text but one character after
    // conversion, so the mark still comes after the 8th.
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
            EXPECT_EQ(error.rfind("line 1: the mark '|'", 0), 0u) << error;
            continue;
        }
        EXPECT_EQ(lines[0].key, c.key);
        EXPECT_EQ(lines[0].cutIntended, c.intended);
    }
}

// The generated texts break one rule each: the 21 articles use rows 2 to 22, all valid, so only
// their number is wrong, and the six sections are followed by an article so that a missing one
// cannot be the cause. The last message has no line because it concerns the whole text.
TEST(ContentsSource, RefusesWhatBreaksTheTablesRulesWithTheLine) {
    std::string many;
    for (int i = 0; i < 21; ++i) {
        many += "article " + std::to_string(2 + i) + " k t\n";
    }
    std::string sections;
    for (int i = 0; i < 6; ++i) {
        sections += "section " + std::to_string(2 + i) + " s\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"article 1 k t\n", "line 1: row 1 is outside 2..24"},
        {"article 25 k t\n", "line 1: row 25 is outside 2..24"},
        {"section 3 a\narticle 3 k t\n", "line 2: row 3 is used twice"},
        {"article 5 k t\narticle 4 k t\n", "line 2: article rows must rise"},
        {many, "line 21: more than 20 articles"},
        {sections + "article 20 k t\n", "line 6: more than 5 sections"},
        {"article 3 k\n", "line 1: the article has no title"},
        {"article 3\n", "line 1: the article has no key"},
        {"entry 3 k t\n", "line 1: expected"},
        {"section x heading\n", "line 1: expected"},
        {"article 3 k euro \xE2\x82\xAC\n", "line 1: a character"},
        {"section 3 " + std::string(41, 's') + "\narticle 4 k t\n",
         "line 1: the heading is longer"},
        {"# only a comment\n", "the contents have no article"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<ContentsLine> lines;
        std::string error;
        EXPECT_FALSE(ParseContents(text, lines, error)) << text;
        EXPECT_EQ(error.rfind(message, 0), 0u) << error;
    }
}

} // namespace
