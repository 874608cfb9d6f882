// vornix gif: turns a PNG into the GIF87a the reader shows (320 pixels wide, one image, a
// global map of 256 entries, 8 bits per pixel, not interlaced), and shows such a picture the
// way the reader does, saved as a PNG.
//
// The picture's pixels use palette entries 1-255 (entry 0 stays black for the background;
// --reserve leaves more entries unused, for screens where the program sets them itself).
// The DAC keeps 6 bits a component, so the quantiser is told that the low 2 bits are lost.
#include "vornix/commands.h"

#include "contents/contents_menu.h"
#include "contents/contents_table.h"
#include "host/png_image.h"
#include "host/screen_image.h"
#include "pictures/gif_loader.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/narrow.h"
#include "platform/output_file.h"
#include "screen/palette.h"
#include "screen/vga_screen.h"
#include "vornix/preview_screens.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int PictureWidth = GraphicsWidth;
constexpr int MaxPictureHeight = GraphicsHeight;
constexpr int DacDroppedBits = 2; // 8-bit components become 6-bit ones in the DAC

constexpr const char* Usage =
    "usage: vornix gif [--reserve=LIST] IN.png OUT\n"
    "       vornix gif --render PICTURE OUT.png\n"
    "       vornix gif --render-menu PICTURE OUT.png\n"
    "\n"
    "  Converts a 320-pixel-wide PNG (at most 200 rows, any colour type) to GIF87a with a\n"
    "  global map of 256 entries. Pixels use entries 1-255; entry 0 is black.\n"
    "  --reserve=LIST  leave these palette entries unused as well (comma-separated, 0-255),\n"
    "                  e.g. --reserve=0,1,3,4,5,6,7,11,12,13 for the menu background, whose\n"
    "                  entries the program sets itself\n"
    "  --render        show PICTURE as the reader shows the intro and save the screen\n"
    "  --render-menu   show PICTURE as the contents menu's background, with the menu, and\n"
    "                  save the screen\n";

// Returns 1 so that a caller can report and leave in one statement; where another exit code is
// due, the caller drops this value and returns its own.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vornix gif: %s\n", message.c_str());
    return 1;
}

// The first bytes of the picture files an editor is likely to hand over instead of a PNG
// (each format's own signature: the PNG file signature, the GIF87a/89a header, the JPEG SOI marker
// and the start of the next marker, the BMP file header's "BM").
struct ImageSignature {
    std::string_view bytes;
    const char* name;
};
// The length is given, so that the view covers the 8 signature bytes whatever they are.
constexpr std::string_view PngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr ImageSignature OtherImageTypes[] = {
    {"GIF87a", "a GIF picture"},
    {"GIF89a", "a GIF picture"},
    {"\xFF\xD8\xFF", "a JPEG picture"},
    {"BM", "a BMP picture"},
};

// Empty when `head` starts like a PNG, else why the file is not one.
std::string NotPngReason(std::string_view head) {
    // substr cuts at the end of `head`, so a file shorter than the signature compares unequal
    // instead of reading past what was got.
    if (head.substr(0, PngSignature.size()) == PngSignature) {
        return "";
    }
    for (const ImageSignature& other : OtherImageTypes) {
        if (head.substr(0, other.bytes.size()) == other.bytes) {
            return std::string("is not a PNG but ") + other.name + "; save it as PNG first";
        }
    }
    return "is not a PNG (it does not start with the PNG signature)";
}

// Four bytes a pixel, rows top to bottom with no padding; after ReadPng the fourth byte is 255
// throughout.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads the file twice: its first bytes by hand, so that a GIF or JPEG under a .png name gets a
// message of its own, then the whole through libpng's simplified interface.
bool ReadPng(const std::string& path, RgbaPicture& picture, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::array<char, PngSignature.size()> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), file);
    std::fclose(file);
    // Only the `got` bytes count: a file of 3 bytes leaves the rest of `head` zero, and those
    // zeros must not take part in the comparison.
    if (const std::string reason = NotPngReason(std::string_view(head.data(), got));
        !reason.empty()) {
        error = path + " " + reason;
        return false;
    }
    // libpng wants the structure zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        error = "cannot read " + path + ": " + image.message;
        return false;
    }
    // Set between the two read calls: here libpng learns to turn grey, palette or 16-bit input
    // into 8-bit RGBA, and PNG_IMAGE_SIZE below counts on it.
    image.format = PNG_FORMAT_RGBA;
    picture.width = Narrow<int>(image.width);
    picture.height = Narrow<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) {
        error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // Where the picture is see-through, the black background shows.
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const unsigned alpha = picture.rgba[i + 3];
        for (std::size_t k = 0; k < 3; ++k) {
            // Adding 127 rounds the division to the nearest value: a component of 200 at alpha 128
            // gives (25600 + 127) / 255 = 100. At alpha 255 the component is unchanged, at alpha 0
            // it becomes 0.
            picture.rgba[i + k] = Narrow<std::uint8_t>((picture.rgba[i + k] * alpha + 127) / 255);
        }
        picture.rgba[i + 3] = 255;
    }
    return true;
}

bool WritePng(const std::string& path, const ScreenImage& screen, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = Narrow<png_uint_32>(screen.width);
    image.height = Narrow<png_uint_32>(screen.height);
    image.format = PNG_FORMAT_RGBA;
    if (!WriteSimplePng(path, image, screen.rgba.data(), nullptr, error)) {
        // The helper's `error` is taken as the tail of the message, so the words in front are
        // added here.
        error = "cannot write " + error;
        return false;
    }
    return true;
}

// Marks the listed entries and leaves those already marked, so several --reserve options add up.
// On a bad item it returns false with the items before it already marked.
bool ParseReserve(const std::string& list, std::array<bool, 256>& reserved, std::string& error) {
    std::size_t start = 0;
    // `<=` lets the loop see the empty item behind a last comma: for "1," the second round starts
    // at 2, the list's length, and refuses it. "0,3" ends with start at 4.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        // The length and digit tests come before stoi, which throws on text without a number and
        // on numbers too large for an int.
        if (item.empty() || item.size() > 3 ||
            item.find_first_not_of("0123456789") != std::string::npos || std::stoi(item) > 255) {
            error = "--reserve wants palette entries 0-255 separated by commas, not '" + list + "'";
            return false;
        }
        reserved[Narrow<std::size_t>(std::stoi(item))] = true;
        start = comma + 1;
    }
    return true;
}

struct Quantised {
    // An index into `colours`; entry 0 and the reserved entries do not occur here.
    std::vector<std::uint8_t> pixels;        // palette indices, rows top to bottom
    std::array<GifColorType, 256> colours{}; // 8-bit components; unused entries black
};

// A picture with no more colours than there are entries keeps them exactly, in the order
// they first appear; the quantiser would move them by its posterising and dithering.
bool ExactColours(const RgbaPicture& picture, const std::vector<std::uint8_t>& usable,
                  Quantised& out) {
    // Maps a packed 0xRRGGBB colour to the entry it was given. Alpha is left out, as ReadPng has
    // made the picture opaque.
    std::map<std::uint32_t, std::uint8_t> entryOf;
    out.pixels.resize(Narrow<std::size_t>(picture.width) * picture.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const std::uint8_t* p = &picture.rgba[i * 4];
        const auto key = Narrow<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        auto found = entryOf.find(key);
        if (found == entryOf.end()) {
            // Asked only for a colour not met before, so a picture with exactly as many colours as
            // entries still passes. On false `out` is half filled and the caller must clear it.
            if (entryOf.size() == usable.size()) {
                return false;
            }
            // The map's size is the number of colours so far, thus the next free place in
            // `usable`. With entries 1 and 3 reserved, the first colour gets entry 2, the second
            // 4, the third 5.
            const std::uint8_t entry = usable[entryOf.size()];
            out.colours[entry] = {p[0], p[1], p[2]};
            found = entryOf.emplace(key, entry).first;
        }
        out.pixels[i] = found->second;
    }
    return true;
}

// Chooses between the exact colours and libimagequant, and puts either result on the entries that
// are not reserved.
bool Quantise(const RgbaPicture& picture, const std::array<bool, 256>& reserved, Quantised& out,
              std::string& error) {
    std::vector<std::uint8_t> usable;
    // Starts at 1, so entry 0 stays out even if the caller has not reserved it.
    for (int i = 1; i < 256; ++i) {
        if (!reserved[Narrow<std::size_t>(i)]) {
            usable.push_back(Narrow<std::uint8_t>(i));
        }
    }
    // The quantiser takes no limit below 2 colours; the test stands before the exact attempt and
    // so holds for one-colour pictures too.
    if (usable.size() < 2) {
        error = "--reserve leaves fewer than 2 palette entries for the picture";
        return false;
    }
    if (ExactColours(picture, usable, out)) {
        return true;
    }
    // Throws away the entries ExactColours filled before it gave up; otherwise they would linger
    // in the map beside the new palette.
    out = Quantised{};
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    liq_set_max_colors(attr.get(), Narrow<int>(usable.size()));
    liq_set_min_posterization(attr.get(), DacDroppedBits);
    // 1 is the slowest setting and the one with the best quality.
    liq_set_speed(attr.get(), 1);
    // The image refers to the pixels in `picture.rgba` without copying them, so the picture has to
    // outlive it.
    std::unique_ptr<liq_image, void (*)(liq_image*)> image(
        liq_image_create_rgba(attr.get(), picture.rgba.data(), picture.width, picture.height, 0),
        liq_image_destroy);
    liq_result* rawResult = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &rawResult) != LIQ_OK) {
        error = "the picture could not be quantised";
        return false;
    }
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(rawResult, liq_result_destroy);
    liq_set_dithering_level(result.get(), 1.0f);
    std::vector<std::uint8_t> remapped(Narrow<std::size_t>(picture.width) * picture.height);
    if (liq_write_remapped_image(result.get(), image.get(), remapped.data(), remapped.size()) !=
        LIQ_OK) {
        error = "the picture could not be remapped";
        return false;
    }
    // Fetched after the remapping, which can still adjust the palette; colours read earlier might
    // not fit the pixels.
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i) {
        // The quantiser numbers its colours from 0 without gaps; `usable` spreads them over the
        // free entries. The limit set above keeps i inside `usable`.
        out.colours[usable[i]] = {palette->entries[i].r, palette->entries[i].g,
                                  palette->entries[i].b};
    }
    out.pixels.resize(remapped.size());
    for (std::size_t i = 0; i < remapped.size(); ++i) {
        // The same translation for the pixels: index 0 becomes the first usable entry, so no pixel
        // lands on entry 0.
        out.pixels[i] = usable[remapped[i]];
    }
    return true;
}

// Writes the picture row by row and removes the file again when a step fails. `picture.pixels`
// must hold PictureWidth times `height` indices.
bool WriteGif87a(const std::string& path, int height, const Quantised& picture,
                 std::string& error) {
    int code = 0;
    // Opened here rather than by giflib, which would make the file readable by its owner only.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // From here on the handle belongs to giflib and EGifCloseFile closes it; only when this call
    // fails must it be closed by hand.
    GifFileType* gif = EGifOpenFileHandle(fd, &code);
    if (gif == nullptr) {
        close(fd);
        std::remove(path.c_str());
        error = "cannot write " + path + ": " + GifErrorString(code);
        return false;
    }
    EGifSetGifVersion(gif, false);
    // giflib accepts a map whose size is a power of two, so the whole 256 go in, unused entries
    // included.
    ColorMapObject* map = GifMakeMapObject(256, picture.colours.data());
    bool ok = map != nullptr && EGifPutScreenDesc(gif, PictureWidth, height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, PictureWidth, height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(PictureWidth);
    for (int y = 0; ok && y < height; ++y) {
        // Copied into a row of its own because EGifPutLine takes a pointer to writable pixels,
        // while the picture is const.
        std::copy_n(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * PictureWidth,
                    PictureWidth, row.begin());
        ok = EGifPutLine(gif, row.data(), PictureWidth) == GIF_OK;
    }
    if (!ok) {
        // Read before the file is closed, since closing frees the structure that holds the error.
        error = std::string("cannot write ") + path + ": " + GifErrorString(gif->Error);
    }
    GifFreeMapObject(map);
    // The close comes first in the condition, so it runs after a failed write too; `ok` then keeps
    // the earlier message from being replaced.
    if (EGifCloseFile(gif, &code) != GIF_OK && ok) {
        error = "cannot write " + path + ": " + GifErrorString(code);
        ok = false;
    }
    if (!ok) {
        std::remove(path.c_str());
    }
    return ok;
}

// The size is checked before quantising, as WriteGif87a takes the width for granted and cuts the
// pixels into rows of 320.
int Convert(const std::string& in, const std::string& out, const std::array<bool, 256>& reserved) {
    std::string error;
    RgbaPicture picture;
    if (!ReadPng(in, picture, error)) {
        return Fail(error);
    }
    if (picture.width != PictureWidth) {
        return Fail(in + " is " + std::to_string(picture.width) +
                    " pixels wide; the reader shows pictures of exactly 320");
    }
    if (picture.height > MaxPictureHeight) {
        return Fail(in + " is " + std::to_string(picture.height) +
                    " rows high; the screen has 200");
    }
    Quantised quantised;
    if (!Quantise(picture, reserved, quantised, error) ||
        !WriteGif87a(out, picture.height, quantised, error)) {
        return Fail(error);
    }
    return 0;
}

// Runs the reader's own display code on a machine of its own and saves the resulting screen, so
// the PNG shows what that code makes of the picture.
int Render(const std::string& picturePath, const std::string& out) {
    namespace fs = std::filesystem;
    if (!fs::is_regular_file(picturePath)) {
        return Fail("cannot read " + picturePath);
    }
    Host host;
    auto pc = std::make_unique<Pc>(&host);
    auto loader = std::make_unique<GifLoader>();
    BiosSetVideoMode(*pc, GraphicsMode13h);
    ConsoleGraphicsOutput(*pc);

    ScreenImage screen;
    std::string error;
    try {
        const fs::path path(picturePath);
        // The reader opens files by name in its data folder, so the path is split: "a/b.gif" gives
        // folder "a" and name "b.gif", and a bare name gives ".".
        pc->runtime.dataDir = path.parent_path().empty() ? "." : path.parent_path().string();
        ShowPicture(*pc, *loader, path.filename().string());
        RenderScreen(*pc, true, screen);
    } catch (const ProgramEnd& end) {
        // A picture the reader refuses ends the program inside it, which arrives here as an
        // exception carrying the exit code.
        return Fail("the reader ends with exit code " + std::to_string(end.exitCode) + " on " +
                    picturePath);
    }
    if (!WritePng(out, screen, error)) {
        Fail(error);
        return ExitOutputNotWritten;
    }
    return 0;
}

// The menu over the picture, as vornix preview menu draws it with entry 1 highlighted.
int RenderMenu(const std::string& picturePath, const std::string& out) {
    namespace fs = std::filesystem;
    if (!fs::is_regular_file(picturePath)) {
        return Fail("cannot read " + picturePath);
    }
    // The menu opens its background by its own name, so the picture goes into a directory of
    // its own under that name.
    std::string pattern = (fs::temp_directory_path() / "vornix-gif-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in `pattern`, so the path may be taken from it
    // only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        return Fail("cannot make a temporary directory");
    }
    const fs::path dir = pattern;
    std::error_code ec;
    fs::copy_file(picturePath, dir / MenuBackgroundFile, ec);
    auto contents = std::make_unique<ContentsTable>();
    BuildContentsTable(*contents);
    IndexedImage image;
    std::string error;
    // Settled before the clean-up, which reuses `ec`. A failed copy skips the preview and leaves
    // `error` empty, and by that the message below tells the two apart.
    const bool shown = !ec && PreviewMenu(dir.string(), *contents, 1, image, error);
    fs::remove_all(dir, ec);
    if (!shown) {
        return Fail(error.empty() ? "cannot copy " + picturePath : error);
    }
    if (!WriteIndexedPng(out, image, error)) {
        Fail("cannot write " + error);
        return ExitOutputNotWritten;
    }
    return 0;
}

} // namespace

// Reads the options in order and hands the two files to one of three modes. A second mode option
// replaces the first; --reserve has its effect on the conversion alone.
int CommandGif(const ToolArgs& args) {
    std::array<bool, 256> reserved{};
    reserved[0] = true;
    std::vector<std::string> files;
    enum class Mode { Convert, Render, RenderMenu } mode = Mode::Convert;
    for (const std::string& arg : args) {
        std::string error;
        if (arg == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg.rfind("--reserve=", 0) == 0) {
            // "--reserve=" is 10 characters long; an empty list behind it is refused by
            // ParseReserve.
            if (!ParseReserve(arg.substr(10), reserved, error)) {
                return Fail(error);
            }
        } else if (arg == "--render") {
            mode = Mode::Render;
        } else if (arg == "--render-menu") {
            mode = Mode::RenderMenu;
        } else if (arg.rfind("--", 0) == 0) {
            std::fputs(Usage, stderr);
            return Fail("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fputs(Usage, stderr);
        // A wrong number of files gives 2, while an option that is refused gives 1 through Fail.
        return 2;
    }
    if (mode == Mode::Convert) {
        return Convert(files[0], files[1], reserved);
    }
    return mode == Mode::RenderMenu ? RenderMenu(files[0], files[1]) : Render(files[0], files[1]);
}
