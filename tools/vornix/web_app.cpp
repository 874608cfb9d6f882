/*
 * Builds the installable parts of the site in two independent steps that share nothing but the
 * site folder. WriteWebAppFiles decodes the intro picture, resamples it into a square for each
 * icon size, and writes the PNGs and the manifest. WriteServiceWorker lists and hashes what it
 * finds in the folder, then puts that list and a version into the worker. It has to run after
 * everything else is in place, since a file added or changed later is missing from the list or
 * leaves the version stale. Both return false with a text in `error`, and set `outputFailed` only
 * when the output side failed.
 */
#include "vornix/web_app.h"

#include "host/png_image.h"
#include "platform/narrow.h"
#include "platform/output_file.h"
#include "platform/pc.h"
#include "platform/runtime.h"
#include "shell/shell.h"

#include <nettle/sha2.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The monitor shows the 320x200 screen at 4:3.
constexpr int DisplayAspectWidth = 4;
constexpr int DisplayAspectHeight = 3;
constexpr int RgbBytes = 3;
// The lines of the worker the list goes into, each replaced whole.
constexpr std::string_view VersionLineStart = "const SiteVersion = ";
constexpr std::string_view FilesLineStart = "const SiteFiles = ";
// Of the 64 hex digits of the hash, the leading part that serves as the version.
constexpr std::size_t VersionDigits = 16;

// One target pixel of an axis: the source pixels it covers and the share of each.
struct Tap {
    int source = 0;
    double weight = 0;
};

// Each of `target` pixels covers an equal interval of the `source` ones. Shrinking, a source
// pixel counts by how much of it lies inside (an area average); enlarging, the pixel at the
// interval's middle is taken alone, so the icon keeps the picture's own colours and its PNG
// a palette (a fifth of the size of blended edges).
std::vector<std::vector<Tap>> AxisTaps(int source, int target) {
    std::vector<std::vector<Tap>> taps(Narrow<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (int t = 0; t < target; ++t) {
        // Enlarging 320 to 512 gives a step of 0.625: targets 0 and 1 have middles 0.31 and 0.94
        // and take source 0, target 2 has 1.56 and takes source 1. The last middle, 319.69, still
        // lies inside the source.
        if (target > source) {
            taps[Narrow<std::size_t>(t)].push_back({static_cast<int>((t + 0.5) * step), 1.0});
            continue;
        }
        const double from = t * step;
        const double to = (t + 1) * step;
        // Shrinking 320 to 192 gives a step of 1.667: target 0 takes source 0 with 0.6 and source
        // 1 with 0.4, target 1 takes sources 1, 2 and 3 with 0.2, 0.6 and 0.2. The test against
        // `source` keeps rounding in the last interval from reaching one pixel too far.
        for (int s = static_cast<int>(std::floor(from)); s < source && s < to; ++s) {
            const double covered = std::min<double>(to, s + 1) - std::max<double>(from, s);
            if (covered > 0) {
                // Dividing by the interval's length makes the weights of a target add up to 1, so
                // brightness is kept.
                taps[Narrow<std::size_t>(t)].push_back({s, covered / step});
            }
        }
    }
    return taps;
}

// An RGB PNG, or one with a palette when the icon has no more than 256 colours.
bool WriteRgbPng(const fs::path& path, const IconImage& icon, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Narrow<png_uint_32>(icon.size);
    image.height = Narrow<png_uint_32>(icon.size);
    image.format = PNG_FORMAT_RGB;
    constexpr std::size_t MaxPaletteEntries = 256;
    // Maps a colour packed into 24 bits to its palette entry; entries are numbered in the order
    // the colours first appear.
    std::map<std::uint32_t, std::uint8_t> entryOf;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> colourMap;
    for (std::size_t at = 0; at < icon.rgb.size(); at += RgbBytes) {
        const std::uint32_t key = std::uint32_t{icon.rgb[at]} << 16 |
                                  std::uint32_t{icon.rgb[at + 1]} << 8 | icon.rgb[at + 2];
        auto found = entryOf.find(key);
        if (found == entryOf.end()) {
            if (entryOf.size() == MaxPaletteEntries) {
                // A 257th colour ends the attempt. With the indices emptied, the length test after
                // the loop fails and the picture is written as plain RGB.
                indices.clear();
                break;
            }
            // The size is taken before the insertion, so the entries run from 0 to 255 and fit a
            // byte.
            found = entryOf.emplace(key, Narrow<std::uint8_t>(entryOf.size())).first;
            colourMap.insert(colourMap.end(), &icon.rgb[at], &icon.rgb[at] + RgbBytes);
        }
        indices.push_back(found->second);
    }
    const bool paletted = indices.size() * RgbBytes == icon.rgb.size();
    if (paletted) {
        // In this libpng format the pixels are one-byte indices and the colour map holds 3 bytes
        // an entry, which is how both buffers were filled.
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = Narrow<png_uint_32>(entryOf.size());
    }
    if (!WriteSimplePng(path.string(), image, paletted ? indices.data() : icon.rgb.data(),
                        paletted ? colourMap.data() : nullptr, error)) {
        error = "cannot write " + error;
        return false;
    }
    return true;
}

// Leaves `text` as it was when the file cannot be read. The string may hold any bytes, so binary
// files are hashed through it too.
bool ReadText(const fs::path& path, std::string& text) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path.string(), bytes)) {
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// A relative path as a URL: every byte outside the unreserved characters and '/' escaped.
std::string PathUrl(const std::string& path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string url;
    for (const char c : path) {
        // Unsigned, so that a byte above 127 shifts to a digit from 8 to 15 and not to a negative
        // index: the bytes C3 A4 become %C3%A4.
        const auto byte = static_cast<unsigned char>(c);
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (letterOrDigit || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += c;
        } else {
            url += '%';
            url += Hex[byte >> 4];
            url += Hex[byte & 0xF];
        }
    }
    return url;
}

// Replaces the line of `text` that starts with `start`; false when there is none.
bool ReplaceLine(std::string& text, std::string_view start, const std::string& line) {
    std::size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a newline: the failed search is then cut down to the end of the
        // text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (std::string_view(text).substr(at, start.size()) == start) {
            // The newline lies outside the replaced range and stays. Only the first matching line
            // is changed.
            text.replace(at, end - at, line);
            return true;
        }
        at = end + 1;
    }
    return false;
}

} // namespace

std::string AppIconFile(int size) {
    return "icon-" + std::to_string(size) + ".png";
}

std::string Sha256Hex(const std::string& bytes) {
    sha256_ctx context{};
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : digest) {
        text += Hex[b >> 4];
        text += Hex[b & 0xF];
    }
    return text;
}

bool MakeIntroIcon(const fs::path& issueDir, int size, IconImage& icon, std::string& error) {
    const fs::path picture = issueDir / IntroPictureFile;
    // Tested apart from decoding, so that a missing picture gets its own message.
    if (!fs::is_regular_file(picture)) {
        error = "cannot read " + picture.string();
        return false;
    }
    auto pc = std::make_unique<Pc>();
    pc->runtime.dataDir = issueDir.string();
    std::array<std::uint8_t, 256 * 3> palette{};
    // The reader's own decoder does the work: it finds the picture through `dataDir`, leaves the
    // pixel indices in the frame buffer and the colours in `palette`.
    if (!DecodeIntroPicture(*pc, palette)) {
        error = picture.string() + " is not a picture the reader can show";
        return false;
    }
    // For 192 pixels the picture is 144 high with 24 black rows above and below; for 512 it is 384
    // with 64, for 48 it is 36 with 6.
    const int height = size * DisplayAspectHeight / DisplayAspectWidth;
    const int top = (size - height) / 2;
    const auto columns = AxisTaps(GraphicsWidth, size);
    const auto rows = AxisTaps(GraphicsHeight, height);

    // Across first (200 rows of `size` pixels), then down.
    std::vector<double> across(Narrow<std::size_t>(GraphicsHeight) * size * RgbBytes);
    for (int y = 0; y < GraphicsHeight; ++y) {
        for (int x = 0; x < size; ++x) {
            double* out = &across[(Narrow<std::size_t>(y) * size + x) * RgbBytes];
            for (const Tap& tap : columns[Narrow<std::size_t>(x)]) {
                const std::uint8_t index =
                    pc->vga.frameBuffer[Narrow<std::size_t>(y) * GraphicsWidth + tap.source];
                for (int c = 0; c < RgbBytes; ++c) {
                    // Indices are turned into colours before weighting, because an average of
                    // palette indices would mean nothing. The sums stay fractional between the two
                    // passes, so rounding happens once, at the end.
                    out[c] += tap.weight * Dac6To8(palette[index * 3u + Narrow<unsigned>(c)]);
                }
            }
        }
    }
    icon.size = size;
    icon.rgb.assign(Narrow<std::size_t>(size) * size * RgbBytes, 0); // the black around it
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < size; ++x) {
            double sum[RgbBytes] = {0, 0, 0};
            for (const Tap& tap : rows[Narrow<std::size_t>(y)]) {
                const double* in = &across[(Narrow<std::size_t>(tap.source) * size + x) * RgbBytes];
                for (int c = 0; c < RgbBytes; ++c) {
                    sum[c] += tap.weight * in[c];
                }
            }
            std::uint8_t* out = &icon.rgb[(Narrow<std::size_t>(top + y) * size + x) * RgbBytes];
            for (int c = 0; c < RgbBytes; ++c) {
                // The weights add up to 1 only within floating-point error, hence the clamp before
                // the value becomes a byte.
                out[c] = Narrow<std::uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
            }
        }
    }
    return true;
}

// The strings go into the JSON unescaped, so the name and the colours must contain no quotes or
// backslashes. The relative start and scope resolve against the manifest's own address, which lets
// the site live in any folder. The favicon is not among the icons listed.
std::string WebManifest() {
    std::string icons;
    for (const int size : AppIconSizes) {
        const std::string side = std::to_string(size);
        icons += std::string(icons.empty() ? "" : ",\n") + "    {\"src\": \"" + AppIconFile(size) +
                 "\", \"sizes\": \"" + side + "x" + side + "\", \"type\": \"image/png\"}";
    }
    return "{\n"
           "  \"name\": \"" +
           std::string(MagazineName) + " #" + std::to_string(IssueNumber) +
           "\",\n"
           "  \"short_name\": \"VORNIX\",\n"
           "  \"lang\": \"de\",\n"
           "  \"start_url\": \"./\",\n"
           "  \"scope\": \"./\",\n"
           "  \"display\": \"standalone\",\n"
           "  \"background_color\": \"" +
           AppBackgroundColour +
           "\",\n"
           "  \"theme_color\": \"" +
           AppThemeColour +
           "\",\n"
           "  \"icons\": [\n" +
           icons + "\n  ]\n}\n";
}

bool WriteWebAppFiles(const fs::path& issueDir, const fs::path& outDir, std::string& error,
                      bool* outputFailed) {
    // Marks a failure as one of writing. The flag is never cleared here, so the caller must start
    // it as false.
    const auto notWritten = [&] {
        if (outputFailed != nullptr) {
            *outputFailed = true;
        }
        return false;
    };
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The folder itself decides, not the return value of the call above, which is also false for a
    // folder that already existed.
    if (!fs::is_directory(outDir)) {
        error = "cannot make " + outDir.string() + (ec ? ": " + ec.message() : std::string());
        return notWritten();
    }
    std::vector<std::pair<int, std::string>> icons;
    for (const int size : AppIconSizes) {
        icons.emplace_back(size, AppIconFile(size));
    }
    icons.emplace_back(FaviconSize, FaviconFile);
    // The picture is decoded anew for each size. Files written before a failure stay in the
    // folder.
    for (const auto& [size, name] : icons) {
        IconImage icon;
        if (!MakeIntroIcon(issueDir, size, icon, error)) {
            return false;
        }
        if (!WriteRgbPng(outDir / name, icon, error)) {
            return notWritten();
        }
    }
    if (!WriteOutputFile((outDir / WebManifestFile).string(), WebManifest(), error)) {
        error = "cannot write " + error;
        return notWritten();
    }
    return true;
}

bool WriteServiceWorker(const fs::path& workerTemplate, const fs::path& siteDir,
                        ServiceWorkerList& list, std::string& error, bool* outputFailed) {
    std::string worker;
    if (!ReadText(workerTemplate, worker)) {
        error = "cannot read " + workerTemplate.string();
        return false;
    }
    // The worker's own code counts towards the version, without the lines written here.
    std::string code = worker;
    // Blanking both lines first makes the original worker and an earlier output yield the same
    // code, so feeding sw.js back in does not change the version.
    if (!ReplaceLine(code, VersionLineStart, std::string(VersionLineStart) + "\"\";") ||
        !ReplaceLine(code, FilesLineStart, std::string(FilesLineStart) + "[];")) {
        error = workerTemplate.string() + " has no line starting '" +
                std::string(VersionLineStart) + "' and one starting '" +
                std::string(FilesLineStart) + "'";
        return false;
    }
    if (!fs::is_directory(siteDir)) {
        error = "cannot read " + siteDir.string();
        return false;
    }
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(siteDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file()) {
            const std::string path = it->path().lexically_relative(siteDir).generic_string();
            // The worker cannot list itself, as its bytes depend on the version. Only the one at
            // the top of the site is left out; a sw.js in a subfolder is listed.
            if (path != ServiceWorkerFile) {
                paths.push_back(path);
            }
        }
    }
    // An error also ends the loop above, so without this test a partial list would pass for a
    // whole one.
    if (ec) {
        error = "cannot list " + siteDir.string() + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting keeps the version the same for the same files.
    std::sort(paths.begin(), paths.end());

    std::string hashed = code;
    list.files.clear();
    for (const std::string& path : paths) {
        std::string bytes;
        if (!ReadText(siteDir / path, bytes)) {
            error = "cannot read " + (siteDir / path).string();
            return false;
        }
        list.files.push_back(PathUrl(path));
        // The name is hashed beside the content, so a mere rename changes the version. Escaped
        // URLs hold no space or newline, which keeps the separators unambiguous.
        hashed += "\n" + list.files.back() + " " + Sha256Hex(bytes);
    }
    list.version = Sha256Hex(hashed).substr(0, VersionDigits);

    std::string files = "[";
    for (const std::string& url : list.files) {
        // A size above 1 means something follows the opening bracket. PathUrl escapes quotes and
        // backslashes, so the URL can stand in a string literal as it is.
        files += std::string(files.size() > 1 ? ", " : "") + "\"" + url + "\"";
    }
    files += "];";
    std::string out = code;
    // The results need no test: both lines were found when `code` was made.
    ReplaceLine(out, VersionLineStart, std::string(VersionLineStart) + "\"" + list.version + "\";");
    ReplaceLine(out, FilesLineStart, std::string(FilesLineStart) + files);

    const fs::path target = siteDir / ServiceWorkerFile;
    std::string before;
    // A missing or unreadable sw.js counts as changed. An identical one is not touched.
    list.written = !ReadText(target, before) || before != out;
    if (list.written) {
        if (!WriteOutputFile(target.string(), out, error)) {
            error = "cannot write " + error;
            if (outputFailed != nullptr) {
                *outputFailed = true;
            }
            return false;
        }
    }
    return true;
}
