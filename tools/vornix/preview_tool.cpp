// vornix preview: a screen of an issue folder as the reader shows it, saved as an indexed PNG
// (the contact sheet as RGB when its pages do not share one palette).
#include "vornix/commands.h"
#include "vornix/folder_contents.h"
#include "vornix/issue_source.h"
#include "vornix/preview_screens.h"

#include "platform/narrow.h"
#include "platform/output_file.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr const char* Usage =
    "usage: vornix preview menu ISSUE ENTRY OUT.png\n"
    "       vornix preview page ISSUE KEY PAGE OUT.png [--stars] [--seed=N]\n"
    "       vornix preview sheet ISSUE OUT.png\n"
    "\n"
    "  menu   the contents menu over DIR's background as it opens with entry ENTRY (a\n"
    "         number, or an article's key) highlighted\n"
    "  page   page PAGE (from 1) of the article under KEY as the pager shows it, reached\n"
    "         with Space; the stars are left out unless --stars (placed from seed N)\n"
    "  sheet  every page of every article in contents order, then the hidden page\n"
    "\n"
    "  ISSUE is an issue folder or a zip holding one. The menu and the keys are its\n"
    "  contents.txt when it has one, else those built in; the tool says which.\n";

// Gives back 1 so that a caller can report and return in one statement. Callers that need another
// exit code ignore the result and return their own.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vornix preview: %s\n", message.c_str());
    return 1;
}

bool WholeNumber(const std::string& text, long& value) {
    // Nine digits at most keeps the value at 999999999 or below, which fits even a 32-bit long, so
    // std::stol cannot throw. Signs and blanks are refused, and `value` is left alone on failure.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stol(text);
    return true;
}

} // namespace

int CommandPreview(const ToolArgs& args) {
    std::vector<std::string> words;
    PreviewOptions options;
    // Options may stand anywhere among the words, and --help ends the command as soon as it is
    // reached.
    for (const std::string& arg : args) {
        long seed = 0;
        if (arg == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--stars") {
            // A seed that is not a whole number fails this test and falls through to the unknown
            // option message below.
            options.stars = true;
        } else if (arg.rfind("--seed=", 0) == 0 && WholeNumber(arg.substr(7), seed)) {
            options.seed = Narrow<std::uint32_t>(seed);
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(Usage, stderr);
            return Fail("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    const std::string what = words.empty() ? "" : words[0];
    // The count includes the subcommand itself: page, ISSUE, KEY, PAGE and OUT.png make 5. Zero
    // marks an unknown or absent subcommand.
    const std::size_t wanted = what == "menu" ? 4 : what == "page" ? 5 : what == "sheet" ? 3 : 0;
    // The star options are refused outside `page`. The seed is compared with its default, so
    // --seed=1 counts as not given.
    if (wanted == 0 || words.size() != wanted ||
        ((options.stars || options.seed != PreviewOptions{}.seed) && what != "page")) {
        std::fputs(Usage, stderr);
        return 2;
    }
    ToolIssue issue;
    std::string openError;
    if (!OpenToolIssue(words[1], issue, openError)) {
        Fail(openError);
        return 2;
    }
    const std::string dir = issue.dir.string();
    auto contents = std::make_unique<ContentsTable>();
    std::string contentsError;
    const ContentsOrigin origin =
        LoadFolderContents(dir, *contents, contentsError, issue.contentsShownAs);
    // Only broken contents stop the command; any other origin is named in the line printed next.
    if (origin == ContentsOrigin::Broken) {
        return Fail(contentsError);
    }
    std::printf("vornix preview: %s\n", ContentsOriginLine(dir, origin).c_str());
    // The output path is the last word in all three forms.
    const std::string& out = words.back();
    std::string error;

    if (what == "sheet") {
        auto sheet = std::make_unique<ContactSheet>();
        if (!PreviewSheet(dir, *contents, *sheet, error)) {
            return Fail(error);
        }
        std::string reason;
        // A failed write has its own exit code, which sets it apart from a screen that could not
        // be made.
        if (!WriteSheetPng(out, *sheet, reason)) {
            Fail("cannot write " + reason);
            return ExitOutputNotWritten;
        }
        return 0;
    }

    IndexedImage image;
    if (what == "menu") {
        long entry = 0;
        // A number is tried first, so a key made only of digits, such as 12, is read as entry 12.
        // An entry number out of range, 0 included, is left for PreviewMenu to refuse.
        if (!WholeNumber(words[2], entry)) {
            for (int n = 1; n <= contents->articleCount; ++n) {
                if (contents->articles[n].key == words[2]) {
                    entry = n;
                }
            }
            if (entry == 0) {
                return Fail("no contents entry has the key " + words[2]);
            }
        }
        if (!PreviewMenu(dir, *contents, Narrow<int>(entry), image, error)) {
            return Fail(error);
        }
    } else {
        long page = 0;
        // The page number has at most nine digits here, so narrowing it to int below loses
        // nothing.
        if (!WholeNumber(words[3], page) || page < 1) {
            return Fail("PAGE is a page number from 1, not " + words[3]);
        }
        std::vector<IndexedImage> pages;
        int count = 0;
        if (!PreviewPages(dir, *contents, words[2], {Narrow<int>(page)}, options, pages, count,
                          error)) {
            return Fail(error);
        }
        // One page was asked for, and PreviewPages succeeds only if the article has that page, so
        // the picture wanted is the first in the list.
        image = pages.front();
    }
    std::string reason;
    if (!WriteIndexedPng(out, image, reason)) {
        Fail("cannot write " + reason);
        return ExitOutputNotWritten;
    }
    return 0;
}
