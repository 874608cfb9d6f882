// The screens of an issue folder as the reader shows them, without running the whole program:
// the reader's own menu and pager run on an emulated PC, in the order the issue loop runs
// them (menu, fade-out, article load, pager), and a host offers the keys and takes the screen.
//
// A screen is taken as it is shown at the last retrace before the program next asks for a
// key: the menu the frame its highlight is first drawn, a page the frame it first appears,
// before the first star step (the pager draws the stars only from its first key-loop cycle
// on, and entry 5 still has its scheme colour then). With stars, the page is taken when the
// pager asks for the key, after one star step.
#pragma once

#include "contents/contents_table.h"
#include "host/png_image.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PreviewOptions {
    bool stars = false;     // keep the stars on the pages
    std::uint32_t seed = 1; // what the time of day reads when the random generator is seeded
};

// The menu as it opens with entry `entry` (1..articleCount) highlighted: the reader opens it
// on entry 1 at the start and on the entry just read after each article.
bool PreviewMenu(const std::string& dir, const ContentsTable& contents, int entry,
                 IndexedImage& image, std::string& error);

// Pages of the article under `key` as the pager shows them, reached with Space from the first.
// `pages` are page numbers from 1; empty: every page. `pageCount` gets the article's number of
// pages. The menu runs first on the entry whose key it is (Tab for the hidden page's key).
bool PreviewPages(const std::string& dir, const ContentsTable& contents, std::string_view key,
                  const std::vector<int>& pages, const PreviewOptions& options,
                  std::vector<IndexedImage>& images, int& pageCount, std::string& error);

// Every page of every article in contents order, then the hidden page: one row per article,
// a small label above each page.
struct ContactSheet {
    int width = 0;
    int height = 0;
    bool indexed = false;            // all pages share one palette
    std::vector<std::uint8_t> index; // indexed: one entry per pixel
    std::array<std::uint8_t, 768> palette{};
    std::vector<std::uint8_t> rgb; // otherwise: 3 bytes per pixel
};
constexpr int SheetMargin = 8;
constexpr int SheetGap = 8;
constexpr int SheetLabelHeight = 10;

bool PreviewSheet(const std::string& dir, const ContentsTable& contents, ContactSheet& sheet,
                  std::string& error);
bool WriteSheetPng(const std::string& path, const ContactSheet& sheet, std::string& error);
// Where page `page` (from 0) of sheet row `row` (from 0) lies: its top left pixel.
void SheetTilePlace(int row, int page, int& x, int& y);
