/*
 * Writes and reads 8-bit palette PNGs through libpng, and copies the emulated graphics screen into
 * such a picture. When encoding indexed images, libpng's output goes to an OutputFile, and a
 * failed write is raised as a libpng error, so both kinds of failure end as the same false result.
 * The simplified-API writer encodes into memory first and hands over the finished bytes. Reading
 * goes through a plain C file and accepts 8-bit palette images alone.
 */
#include "host/png_image.h"

#include "platform/narrow.h"
#include "platform/output_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng's writes go through the output file, which keeps the first failure's reason.
void WritePngBytes(png_structp png, png_bytep bytes, png_size_t count) {
    if (!WriteOutput(*static_cast<OutputFile*>(png_get_io_ptr(png)), bytes, count)) {
        // png_error does not return: it jumps back to the setjmp in EncodeIndexedPng.
        png_error(png, "write failed");
    }
}

// Must exist although it does nothing: given a null flush function, libpng falls back to its own,
// which treats the I/O pointer as a FILE*.
void FlushPngBytes(png_structp) {}

// The PNG's bytes into `out`; false when libpng or a write failed.
bool EncodeIndexedPng(OutputFile& out, const IndexedImage& image) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // A null `info` covers both failures, since it stays null when `png` could not be made; the
    // destroy call accepts a null `png`.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Any libpng error below lands here. `png` and `info` are set before this point and not
    // reassigned after it, so they are still valid to free.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, WritePngBytes, FlushPngBytes);
    png_set_IHDR(png, info, Narrow<png_uint_32>(image.width), Narrow<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i] = {image.palette[i * 3], image.palette[i * 3 + 1], image.palette[i * 3 + 2]};
    }
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.pixels.data() + Narrow<std::size_t>(y) * image.width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WriteIndexedPng(const std::string& path, const IndexedImage& image, std::string& error) {
    OutputFile out;
    // The steps stop at the first failure, and `out` then supplies the reason whichever step it
    // was.
    if (!OpenOutputFile(out, path) || !EncodeIndexedPng(out, image) || !FinishOutputFile(out)) {
        error = OutputFailure(out);
        return false;
    }
    return true;
}

bool WriteIndexedPng(const std::string& path, const IndexedImage& image) {
    std::string error;
    return WriteIndexedPng(path, image, error);
}

bool WriteSimplePng(const std::string& path, png_image& image, const void* pixels,
                    const void* colourMap, std::string& error) {
    // Encoded in memory, so that the file's writes are the output file's, checked.
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The row stride of 0 makes it work
    // out the stride from the image's width and format.
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, colourMap) == 0) {
        error = path + ": " + image.message;
        return false;
    }
    std::string bytes(size, '\0');
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, colourMap) == 0) {
        error = path + ": " + image.message;
        return false;
    }
    // The second call stores the number of bytes it really wrote in `size`.
    bytes.resize(size);
    return WriteOutputFile(path, bytes, error);
}

bool ReadIndexedPng(const std::string& path, IndexedImage& image) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Errors from here on return false, possibly with `image` partly filled, so callers may use it
    // only after true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image.width = Narrow<int>(png_get_image_width(png, info));
    image.height = Narrow<int>(png_get_image_height(png, info));
    image.pixels.assign(Narrow<std::size_t>(image.width) * image.height, 0);
    image.palette.fill(0);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
        // A palette may hold fewer than 256 colours; the entries past `count` stay black from the
        // fill above.
        for (int i = 0; i < count && i < 256; ++i) {
            image.palette[i * 3] = colours[i].red;
            image.palette[i * 3 + 1] = colours[i].green;
            image.palette[i * 3 + 2] = colours[i].blue;
        }
    }
    for (int y = 0; y < image.height; ++y) {
        png_read_row(png, image.pixels.data() + Narrow<std::size_t>(y) * image.width, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

IndexedImage GraphicsScreenImage(const Pc& pc) {
    IndexedImage image;
    image.width = GraphicsWidth;
    image.height = GraphicsHeight;
    // 64000 is 320 * 200, one byte per pixel; the loop below covers 256 entries of three
    // components.
    image.pixels.assign(pc.vga.frameBuffer.begin(), pc.vga.frameBuffer.begin() + 64000);
    for (int i = 0; i < 768; ++i) {
        image.palette[i] = Dac6To8(pc.vga.dac[i]);
    }
    return image;
}
