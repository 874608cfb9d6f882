// Length-prefixed byte strings with a declared capacity, as the program's records use them.
// Assigning a longer text keeps only the first Capacity bytes; comparison is byte by byte,
// length included, case sensitive.
#pragma once

#include "platform/narrow.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t Capacity> struct ShortString {
    static_assert(Capacity >= 1 && Capacity <= 255, "a length byte holds at most 255");

    std::uint8_t length = 0;
    std::array<char, Capacity> bytes{};

    ShortString() = default;
    ShortString(std::string_view text) {
        Assign(text);
    } // NOLINT: assignment cuts like the records do

    void Assign(std::string_view text) {
        length = Narrow<std::uint8_t>(text.size() < Capacity ? text.size() : Capacity);
        for (std::size_t i = 0; i < length; ++i) {
            bytes[i] = text[i];
        }
    }
    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    void Clear() { length = 0; }
    // Appends one byte when there is room; a full string stays as it is.
    void Append(char c) {
        if (length < Capacity) {
            bytes[length++] = c;
        }
    }
    std::string_view View() const { return {bytes.data(), length}; }
    std::string Str() const { return std::string(View()); }
    std::size_t Size() const { return length; }
    static constexpr std::size_t CapacityBytes() { return Capacity; }
    std::uint8_t At(std::size_t i) const { return Wrap8(bytes[i]); }

    template <std::size_t Other> bool operator==(const ShortString<Other>& other) const {
        return View() == other.View();
    }
    bool operator==(std::string_view other) const { return View() == other; }
};
