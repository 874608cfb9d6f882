// The static web edition of an issue folder: the contents as the menu has them, one page per
// article with the pager's pages in the reader's colours, the pictures as PNG and the music as
// Ogg Vorbis. Every page opens from disk or any web server; no script is needed to read it.
//
// Order: the menu's entries in their order, then the hidden page (Tab in the menu), listed at
// the end of the contents and last in the chain of previous/next links.
#pragma once

#include "contents/contents_table.h"
#include "host/png_image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// The files of the site.
constexpr const char* SiteIndexFile = "index.html";
constexpr const char* SiteStyleFile = "vornix.css";
constexpr const char* SiteFontFile = "vornix-vga.ttf";
constexpr const char* SiteIntroPng = "intro.png";
constexpr const char* SiteMenuPng = "menu.png";
constexpr const char* SiteMusicFile = "musik.ogg";
constexpr const char* SiteReaderFolder = "reader";
// The text of the link to the browser reader.
constexpr const char* ReadAsItWasText = "read it as it was";
// The colour digits of the article store.
constexpr int ColourDigits = 10;

// One page of an article as the pager shows it: the 16 window lines and the footer.
struct ExportPage {
    std::array<std::string, 16> lines{}; // code page 437, as stored
    std::array<std::uint8_t, 16> colours{};
    std::string footer; // code page 437
};

struct ExportArticle {
    std::string key;       // as the store is searched
    std::string menuTitle; // UTF-8, as the menu lists it; the hidden page's is our own
    std::string fileName;  // e.g. "vx1d_edi.html"
    bool hidden = false;
    std::string title;     // code page 437, as the article stores it
    std::string caption;   // code page 437
    std::string titleRule; // code page 437, the row above the page
    std::vector<ExportPage> pages;
    // 8-bit RGB of each colour digit on the page, as the DAC holds it when the page is shown.
    std::array<std::array<std::uint8_t, 3>, ColourDigits> digitColours{};
};

struct ExportOptions {
    std::filesystem::path readerSite; // the browser build's site; empty: no link to it
    // Called after each file of the site is written, with the count so far (a test stops an
    // export in the middle from here).
    std::function<void(int)> afterFile = nullptr;
};

struct ExportReport {
    std::vector<std::string> warnings; // vornix check's warnings, then the export's own
    std::vector<std::string> errors;   // vornix check's errors: nothing was written
    std::vector<ExportArticle> articles;
    std::uintmax_t siteBytes = 0;
    int fileCount = 0;
    double musicSeconds = 0;
    bool readerLinked = false;
    bool stopped = false;      // a stop signal ended the export
    bool outputFailed = false; // a file or folder of the site could not be written
};

// The pages of the article under `key` as the pager shows them from its first page, reached
// with Space; `digitColours` from the screen of its first page. False with the reason when the
// reader would end instead.
bool CollectArticle(const std::filesystem::path& dir, const ContentsTable& contents,
                    ExportArticle& article, std::string& error);

// The pages of the site, each complete.
std::string ArticleHtml(const ExportArticle& article, const ExportArticle* previous,
                        const ExportArticle* next);

// Writes the site for the issue folder `dir` into `out`, whole or not at all: it is built in a
// folder beside `out` (".NAME.tmp-PID") and renamed into place at the end; a previous export
// at `out` is moved aside and removed only once the new one is in place. Refuses, writing
// nothing, when vornix check finds errors (they are in `report.errors`), when `out` holds
// more than an export wrote (nothing else is ever deleted), and when a stop signal comes during the
// export
// (`report.stopped`). False with `error`; `out` is then as it was.
bool ExportIssue(const std::filesystem::path& dir, const std::filesystem::path& out,
                 const ExportOptions& options, ExportReport& report, std::string& error);

// A CSS colour for 8-bit components: "#rrggbb".
std::string CssColour(const std::array<std::uint8_t, 3>& rgb);
// Code page 437 bytes as UTF-8 with &, < and > escaped; code 0 shows as a blank.
std::string HtmlText(std::string_view cp437);
