#include "contents/contents_table.h"

#include <string_view>

namespace {

// Titles are code page 437 bytes: \x81 is ü, \x84 ä, \x94 ö.
void Section(ContentsTable& t, int number, std::uint8_t row, std::string_view title) {
    t.sections[number].title = title;
    t.sections[number].row = row;
}

void Article(ContentsTable& t, int number, std::uint8_t row, std::string_view title,
             std::string_view key) {
    t.articles[number].title = title;
    t.articles[number].key = key; // cut to 8 characters
    t.articles[number].row = row;
}

} // namespace

void BuildContentsTable(ContentsTable& t) {
    t = ContentsTable{};
    Section(t, 1, 2,
            "das \x81"
            "bliche..");
    Article(t, 1, 3, "editorial", "vx1d_edi");
    Article(t, 2, 4, "was du tun kannst", "vx1d_tun");
    Article(t, 3, 5, "die hilfe-seite!", "vx1d_hlp");
    Section(t, 2, 7, "abteilung humor");
    Article(t, 4, 8, "politiker-floskeln", "vx1d_pol");
    Article(t, 5, 9, "die top ten", "vx1d_top");
    Article(t, 6, 10,
            "spr\x81"
            "cheklopfer",
            "vx1d_tsh");
    Section(t, 3, 12, "computer & szene");
    Article(t, 7, 13, "demo-klassiker", "vx1d_dcl");
    Article(t, 8, 14, "icq-einf\x81hrung", "vx1d_icq");
    Article(t, 9, 15, "interview:kel/vu^brennox", "vx1d_kel");
    Article(t, 10, 16, "brennox#1 review", "vx1d_brennox");
    Article(t, 11, 17, "hack attack", "vx1d_hak");
    Section(t, 4, 19, "poesie f\x81r armeisen");
    Article(t, 12, 20, "abends,halb zw\x94lf", "vx1d_zwo");
    Article(t, 13, 21, "buschm\x84nner..", "vx1d_ede");
    Article(t, 14, 23, "credits", "vx1_cred");
    Article(t, 15, 24, "exit", "vx1d_end");
    t.articleCount = 15;
    t.sectionCount = 4;
}
