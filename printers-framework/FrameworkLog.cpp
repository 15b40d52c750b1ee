// The framework's log over the platform's system log.
#include "FrameworkLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "SystemLog.h"

namespace qor::printers {

void frameworkLog(std::string_view message) {
    core::writeSystemLog(kLogIdent, message);
}

// Formats in two passes. The first vsnprintf, with no buffer, measures the length, and the second
// writes into a string of exactly that size. The va_copy serves the second pass because args can
// only be walked once. A negative size logs an empty message.
void frameworkLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The + 1 leaves room for the NUL that vsnprintf writes just past size().
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    frameworkLog(text);
}

void logStatus(std::string_view label, std::string_view statusText, std::int32_t status) {
    // For example, a status of -1 logs ffffffff and 16777215 for the low 24 bits.
    const auto bits = static_cast<std::uint32_t>(status);
    frameworkLogf("%.*s - %.*s(%x,%d)\n", static_cast<int>(label.size()), label.data(),
                  static_cast<int>(statusText.size()), statusText.data(), bits,
                  static_cast<int>(bits & 0xFFFFFF));
}

}  // namespace qor::printers
