// The text form of reply bytes that a profile's "Getter Format" is keyed by.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qor::settings {

// "<", two lower-case hex digits per byte with a blank after every fourth byte that is not
// the last, ">": 01 02 03 04 05 gives <01020304 05>, no bytes give <>.
std::string describeData(std::span<const std::uint8_t> bytes);

}  // namespace qor::settings
