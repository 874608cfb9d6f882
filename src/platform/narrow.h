#pragma once
// Narrowing conversions, named for what they mean so a reader sees which is which.
//
//   Wrap8, Wrap16, LowByte, HighByte: the emulated hardware holds 8 or 16 bits; a wider value
//   keeps its low bits, as a register or a counter does (a counter rolling over, the bytes of a
//   word, a char's bits as a byte). Wrapping is the point: nothing is checked.
//
//   Narrow<T>: the value fits in T by construction (an index, a count, a value already
//   clamped). Debug and fuzz builds check it and stop the program on a value that does not.

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

constexpr std::uint8_t Wrap8(std::integral auto value) {
    return static_cast<std::uint8_t>(value);
}

constexpr std::uint16_t Wrap16(std::integral auto value) {
    return static_cast<std::uint16_t>(value);
}

constexpr std::uint8_t LowByte(std::integral auto word) {
    return static_cast<std::uint8_t>(word & 0xFF);
}

constexpr std::uint8_t HighByte(std::integral auto word) {
    return static_cast<std::uint8_t>((word >> 8) & 0xFF);
}

// A byte as the char it is stored in (strings of code page 437 bytes).
constexpr char ByteChar(std::uint8_t byte) {
    return static_cast<char>(byte);
}

[[noreturn]] inline void NarrowingFault(const char* file, int line) {
    std::fprintf(stderr, "%s:%d: a value does not fit where it must\n", file, line);
    std::abort();
}

// The caller's file and line come from the compiler's builtins (GCC and clang).
template <std::integral To, std::integral From>
constexpr To Narrow(From value, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
#if !defined(NDEBUG) || defined(VORNIX_FUZZING)
    if (!std::in_range<To>(value)) {
        NarrowingFault(file, line);
    }
#else
    (void)file;
    (void)line;
#endif
    return static_cast<To>(value);
}
