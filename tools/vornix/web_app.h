// The browser reader as an installable web app that opens without the server: its icons
// and manifest, made from the issue's intro picture, and the service worker that keeps every
// file of the site in a cache named by the site's version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The files the icons command writes into a site, and the one the service worker is.
constexpr const char* WebManifestFile = "manifest.webmanifest";
constexpr const char* FaviconFile = "favicon.png";
constexpr const char* ServiceWorkerFile = "sw.js";
// The app icons' sides in pixels, each written as icon-SIDE.png, and the favicon's.
constexpr int AppIconSizes[] = {192, 512};
constexpr int FaviconSize = 48;
// The issue the file names carry ("vx1"): the app's name is the magazine's and this number.
constexpr int IssueNumber = 1;
// The site's colours: the page's background and the monitor's black around the picture.
constexpr const char* AppBackgroundColour = "#111111";
constexpr const char* AppThemeColour = "#000000";

// A square RGB picture, 3 bytes a pixel, rows top to bottom.
struct IconImage {
    int size = 0;
    std::vector<std::uint8_t> rgb;
};

// The name of an app icon of `size` pixels: "icon-192.png".
std::string AppIconFile(int size);

// The intro picture of the issue folder `issueDir` as the monitor shows it (320x200 at 4:3),
// whole, scaled to `size` pixels wide (area averaging when smaller, the nearest pixel when
// larger), centred in a black square.
// False with the reason when the picture is missing or the reader cannot show it.
bool MakeIntroIcon(const std::filesystem::path& issueDir, int size, IconImage& icon,
                   std::string& error);

// The web app manifest naming the icons (JSON).
std::string WebManifest();

// Writes the app icons, the favicon and the manifest into `outDir` (made when missing).
// `outputFailed`, when given, tells a file that could not be written from a picture that could
// not be read.
bool WriteWebAppFiles(const std::filesystem::path& issueDir, const std::filesystem::path& outDir,
                      std::string& error, bool* outputFailed = nullptr);

struct ServiceWorkerList {
    std::string version;            // 16 hex digits of a SHA-256 over the files and the worker
    std::vector<std::string> files; // relative URLs, sorted
    bool written = false;           // false: sw.js already said the same
};

// Writes `siteDir`/sw.js from the worker `workerTemplate` (which may be that very file, an
// earlier output): its SiteVersion and SiteFiles lines list every file under `siteDir` but
// sw.js itself, and the version is computed from their names and bytes and the worker's code.
bool WriteServiceWorker(const std::filesystem::path& workerTemplate,
                        const std::filesystem::path& siteDir, ServiceWorkerList& list,
                        std::string& error, bool* outputFailed = nullptr);

// The lowercase hex SHA-256 of `bytes`.
std::string Sha256Hex(const std::string& bytes);
