// The IEEE 1284 device ID's fields and the text of USB string descriptors.
#include "USBDeviceID.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "Utf8.h"

namespace qor::printers::usbid {

namespace {

// Folds only a to z, so keys match without regard to case for ASCII letters alone; other bytes
// compare as they are.
unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

std::uint16_t declaredDeviceIDLength(std::span<const std::uint8_t> arrived) {
    if (arrived.size() < 2) return 0;
    // Big-endian: first bytes 0x00 0x4A give 74.
    return static_cast<std::uint16_t>(arrived[0] << 8 | arrived[1]);
}

int match1284Key(std::string_view key, std::span<const std::uint8_t> source) {
    // Returning early when the source is shorter keeps every byte read below in range.
    if (source.size() < key.size()) return 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (upper(static_cast<unsigned char>(key[i])) != upper(source[i])) return 0;
    return 1;
}

std::optional<std::string> create1284SubstringOfDeviceID(std::span<const std::uint8_t> deviceID,
                                                         std::uint32_t deviceLength,
                                                         std::string_view key) {
    const auto id = deviceID.first(std::min<std::size_t>(deviceLength, deviceID.size()));
    std::size_t i = 0;
    // A match must end before the ID's last byte, so a found value has at least one byte: in
    // "MDL:X" the key "MDL:" matches at 0 and gives "X".
    for (; i + key.size() < id.size(); ++i)
        if (match1284Key(key, id.subspan(i))) break;
    // Covers both no match and an ID too short to hold the key.
    if (i + key.size() >= id.size()) return std::nullopt;

    const auto rest = id.subspan(i + key.size());
    auto end = std::find(rest.begin(), rest.end(), ';');
    // The value is handed on as a C string, so a NUL byte ends it.
    end = std::find(rest.begin(), end, 0);
    std::string value;
    // Each byte is taken as a code point, so bytes above 0x7F become two-byte UTF-8 sequences.
    for (auto it = rest.begin(); it != end; ++it) core::appendUtf8(value, *it);
    return value;
}

void USBCharactersToHostCharactersWithString(std::span<char16_t> characters) {
    // Swaps each unit's bytes on big-endian hosts; little-endian hosts already match the wire
    // order.
    if constexpr (std::endian::native == std::endian::big) {
        for (char16_t& c : characters) c = static_cast<char16_t>((c >> 8) | (c << 8));
    } else {
        (void)characters;
    }
}

std::string stringFromDescriptor(std::span<const std::uint8_t> descriptor) {
    if (descriptor.empty()) return {};
    const std::size_t length = std::min<std::size_t>(descriptor[0], descriptor.size());
    if (length < 2) return {};
    // An odd trailing byte is dropped: a length of 7 gives 2 code units.
    const std::size_t count = (length - 2) / 2;
    // The code units as they came off the wire, then in the host's byte order.
    std::vector<char16_t> units(count);
    std::memcpy(units.data(), descriptor.data() + 2, count * 2);
    USBCharactersToHostCharactersWithString(units);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        core::appendUtf8(text, c);
    }
    return text;
}

}  // namespace qor::printers::usbid
