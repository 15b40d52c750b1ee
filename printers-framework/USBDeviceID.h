// Reading what a USB printer says about itself: the IEEE 1284 device ID and its fields, and
// the UTF-16 text of USB string descriptors. Every length the device declares is checked
// against the bytes that arrived.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qor::printers::usbid {

// The device ID's total length as its first two bytes declare it (big-endian, counting the
// two bytes themselves); 0 when fewer than two bytes arrived.
std::uint16_t declaredDeviceIDLength(std::span<const std::uint8_t> arrived);

// 1 when the key stands at the start of `source`, compared without regard to case, else 0.
// The source must hold at least as many bytes as the key.
int match1284Key(std::string_view key, std::span<const std::uint8_t> source);

// The value of the first place where the key occurs in the ID (anywhere, the two length bytes
// included, as long as it ends before the ID's last byte), up to the next ";" or the ID's end.
// Only the first deviceLength bytes of the ID are searched, and never more than arrived. The
// value is 8-bit text (Latin-1) turned into UTF-8, ending at a NUL byte if it holds one; none
// when the key is not found.
std::optional<std::string> create1284SubstringOfDeviceID(std::span<const std::uint8_t> deviceID,
                                                         std::uint32_t deviceLength,
                                                         std::string_view key);

// Turns each little-endian UTF-16 code unit into the host's byte order, in place.
void USBCharactersToHostCharactersWithString(std::span<char16_t> characters);

// The text of a string descriptor (length byte, type byte, UTF-16LE code units) as UTF-8.
// The descriptor's length byte is believed only as far as bytes arrived; a length below 2
// gives the empty text, and an odd byte at the end is dropped.
std::string stringFromDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace qor::printers::usbid
