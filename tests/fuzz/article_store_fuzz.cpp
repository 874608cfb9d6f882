// The article loader on any store and key: the input's first line (up to a line feed, at most
// 255 bytes) is the key, the rest is the store.
#include "fuzz_support.h"

#include "articles/article_store.h"

#include <algorithm>
#include <string_view>

namespace {

void CheckLoaded(const ArticleBuffer& a) {
    const int lines = a.windowPositions + 15;
    Require(lines >= 0 && lines <= MaxContentLines, "0 to 499 content lines");
    for (int n = 1; n <= lines; ++n) {
        Require(a.lines[n].View().size() == StoredLineLength, "a content line holds 39 characters");
        Require(a.lineColours[n] <= 9, "a line colour is a digit's value");
    }
    Require(a.lines[lines + 1].View() == std::string(StoredLineLength, ' '),
            "the entry after the last line holds 39 spaces");
    Require(a.lineColours[lines + 1] == 0, "the entry after the last line has colour 0");
    for (int n = lines + 2; n <= ArticleBufferLines; ++n) {
        Require(a.lines[n].View().empty() && a.lineColours[n] == 0, "later entries are empty");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a line feed find gives npos, which min turns into the input's size: the whole input
    // is then the key.
    const std::size_t newline = std::min(input.find('\n'), input.size());
    const std::string_view key = input.substr(0, std::min<std::size_t>(newline, 255));
    // The clamp covers that same case: for "ab" newline is 2, newline + 1 would be 3, and
    // storeStart becomes 2, an empty store.
    const std::size_t storeStart = std::min(newline + 1, input.size());
    auto pc = PcWithFile(ArticleStoreFile, data + storeStart, size - storeStart);
    auto article = std::make_unique<ArticleBuffer>();
    bool loaded = false;
    RunToEnd([&] {
        LoadArticle(*pc, *article, key);
        loaded = true;
    });
    // A ProgramEnd leaves loaded false, and the buffer is not checked then.
    if (loaded) {
        CheckLoaded(*article);
    } else {
        Require(pc->vga.videoMode == TextMode3, "the loader's messages are in text mode");
    }
    return 0;
}
