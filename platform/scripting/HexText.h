// Hex text: bytes written as lower-case hexadecimal, two digits per byte, no separators.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::scripting {

// Two lower-case digits per byte, high digit first; empty data gives the empty text.
std::string hexdump(std::span<const std::uint8_t> bytes);

// The inverse of hexdump, and forgiving: each pair of characters makes one byte, a
// character that is not a hex digit counts as 0 but keeps its place, and an odd last
// character is the high digit of a final byte.
std::vector<std::uint8_t> hexread(std::string_view text);

}  // namespace qor::scripting
