/*
 * Builds an issue folder small enough for tests, yet with the pictures, articles and music the
 * shell opens. The article keys come from the program's own contents table, so each menu entry
 * finds its article.
 */
#include "support/issue_fixture.h"

#include "contents/contents_table.h"
#include "support/gif_fixture.h"
#include "support/test_host.h"
#include "vornix/module_text.h"

#include <memory>

std::string StoreArticle(const std::string& key, const std::string& title,
                         const std::string& caption, int lines) {
    std::string text = key + "\r\n" + title + "\r\n" + caption + "\r\n";
    for (int i = 1; i <= lines; ++i) {
        text += std::to_string(1 + i % 7) + "Zeile " + std::to_string(i) + " von " + key + "\r\n";
    }
    return text + "!\r\n";
}

// One instrument, one pattern: a note on channel 0 every 16 rows.
const char* const TestModuleText = R"(
instrument 1 tone "Tone"
  mod 01 10 F0 77 00
  car 01 00 F0 77 00
  conn 00
order 0
pattern 0 melody - - - - - - - -
track melody
  00 C-4 tone
  16 E-4 tone
  32 G-4 tone
  48 C-5 tone
)";

// The folder must exist already, since writing a file doesn't create it.
void WriteTestIssue(const std::string& dir, int lines) {
    WriteFileBytes(dir + "/vx1_mgfx.dat", EncodeGif87a(PatternPicture(1)));
    WriteFileBytes(dir + "/vx1_bgfx.dat", EncodeGif87a(PatternPicture(2)));
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    std::string store;
    for (int n = 1; n <= contents->articleCount; ++n) {
        const std::string key = contents->articles[n].key.Str();
        store += StoreArticle(key, "Artikel " + key, "vornix", lines);
    }
    // The hidden page isn't among the numbered entries, so it is added by hand, with a title of
    // its own.
    store += StoreArticle("vx1e_xxx", "Geheim", "psst", lines);
    WriteFileBytes(dir + "/vx1_data.dat", store);
    std::vector<std::uint8_t> module;
    std::string error;
    CompileModuleText(TestModuleText, module, error);
    WriteFileBytes(dir + "/vx1_mmsx.dat", std::string(module.begin(), module.end()));
}
