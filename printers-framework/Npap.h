// What the framework itself knows of NPAP: the preamble, the product-name question, the
// reply flag and the error replies it makes up when a printer cannot be reached.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Value.h"

namespace qor::printers::npap {

inline constexpr std::uint8_t kStartByte = 0xA5;
// The flag bit of a packet whose sender waits for a reply.
inline constexpr std::uint8_t kReplyExpectedFlag = 0x10;

// Sent in front of every NPAP send and, over USB, every NPAP question.
inline constexpr std::array<std::uint8_t, 19> kPreamble = {0xA5, 0x00, 0x10, 0x80, 0xA4, 0x5B, 0xA4,
                                                           0x5B, 0x10, 0xEF, 0xA4, 0x5B, 0x11, 0xEE,
                                                           0x00, 0xFF, 0x13, 0xEC, 0x2E};

// Asks the printer's product name; the name stands at kProductNameOffset of the reply.
inline constexpr std::array<std::uint8_t, 6> kProductNameQuestion = {0xA5, 0x00, 0x03,
                                                                     0x50, 0x01, 0x00};
inline constexpr std::size_t kProductNameOffset = 40;

// Error replies: made up in place of a printer's reply, never starting with kStartByte.
inline constexpr std::string_view kErrorReplyPrefix = "@@@";
inline constexpr std::string_view kErrorOpeningAppleTalkConnection =
    "@@@ Error opening AppleTalk connection";
inline constexpr std::string_view kErrorOpeningPipes = "@@@ Error opening pipes";
inline constexpr std::string_view kErrorNoInterface = "@@@ No Interface";
inline constexpr std::string_view kErrorNoOutPipe = "@@@ No outPipe";
inline constexpr std::string_view kErrorNoInPipe = "@@@ No inPipe";
// A framework built without the transport a printer needs.
inline constexpr std::string_view kErrorNoUSBTransport = "@@@ No USB transport";
inline constexpr std::string_view kErrorNoAppleTalkTransport = "@@@ No AppleTalk transport";

// The error reply's bytes, without a terminating NUL.
core::Data errorReply(std::string_view text);
// True when the reply's first three bytes are "@@@".
bool isErrorReply(const core::Data& reply);
// True when the packet's flag byte asks for a reply; a packet of fewer than 4 bytes
// asks for none.
bool expectsReply(const core::Data& packet);
// The product name in a reply to the product-name question: the text from byte 40 up to
// a NUL or the end of the reply; empty for a reply of 40 bytes or fewer.
std::string productNameFromReply(const core::Data& reply);

core::Data preambleData();
core::Data productNameQuestionData();

}  // namespace qor::printers::npap
