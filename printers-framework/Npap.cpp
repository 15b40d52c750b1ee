// NPAP framing: the fixed packets, the reply flag, the error replies and the product name.
#include "Npap.h"

#include <algorithm>

namespace qor::printers::npap {

core::Data errorReply(std::string_view text) {
    return core::Data(text.begin(), text.end());
}

// Only the first kErrorReplyPrefix.size() bytes are compared; a reply shorter than the prefix is
// not an error reply.
bool isErrorReply(const core::Data& reply) {
    return reply.size() >= kErrorReplyPrefix.size() &&
           std::equal(kErrorReplyPrefix.begin(), kErrorReplyPrefix.end(), reply.begin());
}

// The flag is in the fourth byte (index 3); the size test keeps that index in range.
bool expectsReply(const core::Data& packet) {
    return packet.size() >= 4 && (packet[3] & kReplyExpectedFlag) != 0;
}

// The size test keeps begin inside the reply. find stops at the first zero byte or at the end, so
// the NUL is never part of the name.
std::string productNameFromReply(const core::Data& reply) {
    if (reply.size() <= kProductNameOffset) return {};
    auto begin = reply.begin() + kProductNameOffset;
    return std::string(begin, std::find(begin, reply.end(), 0));
}

core::Data preambleData() {
    return core::Data(kPreamble.begin(), kPreamble.end());
}

core::Data productNameQuestionData() {
    return core::Data(kProductNameQuestion.begin(), kProductNameQuestion.end());
}

}  // namespace qor::printers::npap
