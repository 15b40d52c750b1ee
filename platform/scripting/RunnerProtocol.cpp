// Encoding and strict decoding of the script runner's request and answer.
#include "RunnerProtocol.h"

#include <charconv>

namespace qor::scripting {

namespace {

// The trailing blank means the form letter must follow directly. Any other prefix, including
// another version number, is refused.
constexpr std::string_view kMagic = "qor-script 1 ";

// Takes one decimal number (digits only, no sign, no leading zero unless it is 0) and the one
// separator after it from the front of text.
template <typename Number>
bool takeNumber(std::string_view& text, char separator, Number& value) {
    // More than 20 digits, which is the length of the largest 64-bit value, is refused before
    // parsing. from_chars still reports values that are too large for the type.
    const std::size_t end = text.find(separator);
    if (end == std::string_view::npos || end == 0 || end > 20) return false;
    const std::string_view digits = text.substr(0, end);
    // "07" fails and "0" passes, so each number has one spelling.
    if (digits.size() > 1 && digits[0] == '0') return false;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // For these unsigned types from_chars takes no sign, and ptr must reach the separator, so "12a
    // " fails.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
    text.remove_prefix(end + 1);
    return true;
}

}  // namespace

std::string encodeRequest(std::span<const std::uint8_t> script, ScriptForm form,
                          std::string_view handler, std::string_view argument,
                          const ScriptLimits& limits) {
    // Default limits, a 2-byte handler, a 3-byte argument and a 40-byte script give "qor-script 1
    // s 10000000 8388608 2 3 40\n".
    std::string request(kMagic);
    request += form == ScriptForm::source ? "s " : "c ";
    for (std::uint64_t number :
         {std::uint64_t(limits.instructions), std::uint64_t(limits.memoryBytes),
          std::uint64_t(handler.size()), std::uint64_t(argument.size())})
        request += std::to_string(number) + ' ';
    // The three strings follow with no separators; their lengths mark where each ends, so they may
    // hold blanks or line feeds.
    request += std::to_string(script.size()) + '\n';
    request.append(handler);
    request.append(argument);
    request.append(reinterpret_cast<const char*>(script.data()), script.size());
    return request;
}

std::optional<RunnerRequest> decodeRequest(std::string_view bytes) {
    // The size is checked first, which bounds every later length.
    if (bytes.size() > kMaxRequestBytes || !bytes.starts_with(kMagic)) return std::nullopt;
    bytes.remove_prefix(kMagic.size());
    RunnerRequest request;
    if (bytes.size() < 2 || (bytes[0] != 's' && bytes[0] != 'c') || bytes[1] != ' ')
        return std::nullopt;
    request.form = bytes[0] == 's' ? ScriptForm::source : ScriptForm::compiled;
    bytes.remove_prefix(2);
    std::size_t handler = 0, argument = 0, script = 0;
    if (!takeNumber(bytes, ' ', request.limits.instructions) ||
        !takeNumber(bytes, ' ', request.limits.memoryBytes) || !takeNumber(bytes, ' ', handler) ||
        !takeNumber(bytes, ' ', argument) || !takeNumber(bytes, '\n', script))
        return std::nullopt;
    // Only the memory limit has a bound of its own; the instruction count may be any value that
    // takes the number's 20 digits.
    if (request.limits.memoryBytes > kMaxRunnerMemory) return std::nullopt;
    // Each length is below the request's bound, so the sum cannot wrap.
    if (handler > bytes.size() || argument > bytes.size() || script > bytes.size() ||
        handler + argument + script != bytes.size())
        return std::nullopt;
    // The body is exactly handler, then argument, then script, with offsets taken from the lengths
    // just checked.
    request.handler = bytes.substr(0, handler);
    request.argument = bytes.substr(handler, argument);
    const std::string_view body = bytes.substr(handler + argument);
    request.script.assign(body.begin(), body.end());
    return request;
}

std::string encodeAnswer(std::string_view answer) {
    std::string out = std::to_string(answer.size()) + '\n';
    out.append(answer);
    return out;
}

std::optional<std::string> decodeAnswer(std::string_view bytes, std::size_t limit) {
    std::size_t length = 0;
    // The length must match exactly: "5\nhello" gives "hello", while "5\nhello\n" and "05\nhello"
    // fail.
    if (!takeNumber(bytes, '\n', length) || length > limit || length != bytes.size())
        return std::nullopt;
    return std::string(bytes);
}

}  // namespace qor::scripting
