// The files of an issue, as the program opens them, and the most of each the reader can use.
// The run-time reads no file further than its bound, so that an endless file cannot exhaust
// the memory.
#pragma once

#include <cstddef>
#include <string_view>

constexpr const char* ArticleStoreFile = "vx1_data.dat";
constexpr const char* IntroPictureFile = "vx1_mgfx.dat";
constexpr const char* MenuBackgroundFile = "vx1_bgfx.dat";
constexpr const char* MusicModuleFile = "vx1_mmsx.dat";
// The issue's own contents file (the toolkit's text form), found in any case as the others.
constexpr const char* IssueContentsFile = "contents.txt";

// The module size is a 16-bit count.
constexpr std::size_t ModuleSizeLimit = 65536;
// A 320x200 picture's codes take at most 12 bits a pixel (96,000 bytes and their block
// counts), so 256 KiB holds any with room for its tables and extensions.
constexpr std::size_t PictureByteLimit = 256 * 1024;
// An issue came on a 1.44 MB floppy disk.
constexpr std::size_t FloppyDiskBytes = 1'474'560;
// 25 lines of at most 255 characters and comments.
constexpr std::size_t ContentsByteLimit = 64 * 1024;

// The most of a file of the issue the reader can use, from its format: the music module's
// size is a 16-bit count (the player refuses 64 KiB); the pictures PictureByteLimit; the
// article store is read line by line, FloppyDiskBytes; the contents file ContentsByteLimit.
// 0 for a name that is none of the issue's files.
std::size_t IssueFileByteLimit(std::string_view name);
// The bound the run-time reads a file under `name` with: its issue bound, else a floppy
// disk's size.
std::size_t FileByteLimit(std::string_view name);
