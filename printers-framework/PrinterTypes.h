// Small types shared by the printers, their transports and the programs on the framework.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// How far a send has come: the bytes handed to the printer so far, of all the bytes the send
// puts on the wire (the file with the framing of its mode). Called on the sending thread after
// each write, with `sent` rising and at most `total`; a send that completes ends with `sent`
// equal to `total`. Never called once the send has returned. An empty one is not called.
using SendProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Passes on the first report, the one that reaches the total, and otherwise one report per
// interval at most, so that a caller that shows progress is not flooded by a send of many
// small writes. `now` is the clock it reads.
SendProgress throttledProgress(
    SendProgress progress, std::chrono::steady_clock::duration interval,
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);

}  // namespace qor::printers
