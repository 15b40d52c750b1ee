// Fuzzes the 1284 device ID's field search and the decoding of USB string descriptors.
// The input is what the device sent: no read outside it, a value never holds its field's end,
// and every decoded text is well-formed UTF-8 whose length follows from the descriptor's.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "USBDeviceID.h"

namespace {

// Checks that the text is well-formed UTF-8 and gives its number of code points.
std::size_t codePoints(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size()) std::abort();
        for (std::size_t j = 1; j < length; ++j)
            if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80) std::abort();
        i += length;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so any read past the bytes that arrived is caught.
    const std::span<const std::uint8_t> arrived(data, size);
    const std::uint16_t declared = qor::printers::usbid::declaredDeviceIDLength(arrived);
    for (std::string_view key : {"MFG:", "MANUFACTURER:", "MDL:", "MODEL:", "SERN:"}) {
        const auto value =
            qor::printers::usbid::create1284SubstringOfDeviceID(arrived, declared, key);
        if (!value) continue;
        // Latin-1 to UTF-8: at most two bytes per byte of the ID, and no field separator.
        codePoints(*value);
        if (value->find(';') != std::string::npos || value->find('\0') != std::string::npos)
            std::abort();
        if (value->size() > 2 * size) std::abort();
    }

    const std::string text = qor::printers::usbid::stringFromDescriptor(arrived);
    const std::size_t units = size == 0 ? 0
                                        : (std::min<std::size_t>(data[0], size) < 2
                                               ? 0
                                               : (std::min<std::size_t>(data[0], size) - 2) / 2);
    // One code point per code unit, or one per surrogate pair.
    const std::size_t points = codePoints(text);
    if (points > units || points * 2 < units) std::abort();
    return 0;
}
