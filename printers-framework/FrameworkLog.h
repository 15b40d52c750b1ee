// The framework's log: syslog under the identity "QuorvanPrinters".
#pragma once

#include <cstdint>
#include <string_view>

namespace qor::printers {

inline constexpr std::string_view kLogIdent = "QuorvanPrinters";

void frameworkLog(std::string_view message);
// printf-style.
[[gnu::format(printf, 1, 2)]] void frameworkLogf(const char* format, ...);
// A failed platform step: "label - status text(status in hex,low 24 bits in decimal)".
void logStatus(std::string_view label, std::string_view statusText, std::int32_t status);

}  // namespace qor::printers
