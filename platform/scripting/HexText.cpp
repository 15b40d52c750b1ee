// Hex text writing and reading.
#include "HexText.h"

namespace qor::scripting {

namespace {

// Both cases are accepted, so hexread also takes upper-case text even though hexdump writes only
// lower case.
std::uint8_t digitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return 0;
}

}  // namespace

std::string hexdump(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first: 0xa7 gives 'a' then '7'. Both shifts leave an index of 0 to 15,
        // within the sixteen digits.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0f]);
    }
    return text;
}

std::vector<std::uint8_t> hexread(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // (size + 1) / 2 counts an odd last character, so 5 characters make 3 bytes.
    bytes.reserve((text.size() + 1) / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t high = digitValue(text[i]);
        // "abc" reads as 0xab, then 0xc0.
        std::uint8_t low = i + 1 < text.size() ? digitValue(text[i + 1]) : 0;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace qor::scripting
