#include "articles/article_store.h"

#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/runtime.h"

#include <string>

namespace {

[[noreturn]] void LoaderError(Pc& pc, TextFile& file, const std::string& message) {
    CloseTextFile(pc, file);
    ConsoleTextMode(pc);
    ConsoleWrite(pc, message);
    ConsoleEndLine(pc);
    EndProgram(pc, 1);
}

// Characters 2..40 of a read line, padded with spaces to 39.
ShortString<40> StoredLine(const std::string& read) {
    ShortString<40> line;
    for (std::size_t p = 2; p <= 40; ++p) {
        line.Append(p <= read.size() ? read[p - 1] : ' ');
    }
    return line;
}

} // namespace

void LoadArticle(Pc& pc, ArticleBuffer& article, std::string_view key) {
    for (int i = 1; i <= ArticleBufferLines; ++i) {
        article.lines[i].Clear();
        article.lineColours[i] = 0;
    }

    TextFile file;
    if (!OpenTextFile(pc, file, ArticleStoreFile)) {
        LoaderError(pc, file, std::string("ERR0R: file >") + ArticleStoreFile + " < not found");
    }

    // The first line equal to the key wins, wherever it stands.
    std::string line = ReadTextLine(pc, file, LineReadCapacity);
    while (line != key && !TextEof(file)) {
        line = ReadTextLine(pc, file, LineReadCapacity);
    }
    if (TextEof(file)) {
        LoaderError(pc, file,
                    "text <" + std::string(key) +
                        "> not found.. not included yet in this beta version..");
    }
    ReadTextLine(pc, file, article.title);
    ReadTextLine(pc, file, article.caption);

    int n = 1;
    // A store that ends before the "!" ends the article there.
    while (!TextEof(file)) {
        line = ReadTextLine(pc, file, LineReadCapacity);
        if (line == "!") {
            break;
        }
        if (n > MaxContentLines) {
            continue; // lines after the 499th are skipped
        }
        long colour = 0;
        // An empty line carries no colour digit: that is a colour error too.
        if (line.empty() || ParseNumber(line.substr(0, 1), colour) != 0) {
            LoaderError(pc, file, "Textcolor-Error in Line:" + std::to_string(n));
        }
        article.lines[n] = StoredLine(line).View();
        article.lineColours[n] = Narrow<std::uint8_t>(colour);
        ++n;
    }
    // The entry after the last line holds 39 spaces and colour 0.
    article.lines[n] = StoredLine("").View();
    CloseTextFile(pc, file);
    article.windowPositions = n - 16;
}
