// A small issue folder made in a test: two pictures and a store with an article for every key.
#pragma once

#include <string>

// Writes vx1_mgfx.dat, vx1_bgfx.dat and vx1_data.dat into `dir`. Article n of the contents
// (and the hidden page) gets `lines` content lines; its title is "Artikel KEY".
void WriteTestIssue(const std::string& dir, int lines = 20);
// The store text for one article.
std::string StoreArticle(const std::string& key, const std::string& title,
                         const std::string& caption, int lines);
