// Reply bytes as the text that "Getter Format" looks up.
#include "DataDescription.h"

#include "HexText.h"

namespace qor::settings {

std::string describeData(std::span<const std::uint8_t> bytes) {
    std::string text = "<";
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        if (i > 0) text += ' ';
        text += scripting::hexdump(bytes.subspan(i, std::min<std::size_t>(4, bytes.size() - i)));
    }
    text += '>';
    return text;
}

}  // namespace qor::settings
