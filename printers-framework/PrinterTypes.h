// Small types shared by the printers, their transports and the programs on the framework.
#pragma once

#include <string>
#include <string_view>

namespace qor::printers {

// Send modes, compared exactly. Any other text (the Download utility's default "Raw")
// takes each kind's fallback path.
inline constexpr std::string_view kSendModePostScript = "PostScript";
inline constexpr std::string_view kSendModeNPAP = "NPAP";
inline constexpr std::string_view kSendModeUCF = "UCF";
inline constexpr std::string_view kSendModeRaw = "Raw";

// What became of a send: sent, or why not, in the words of the part that failed.
struct SendResult {
    bool sent = false;
    std::string error;

    static SendResult ok() { return {true, {}}; }
    static SendResult failed(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return sent; }
};

}  // namespace qor::printers
