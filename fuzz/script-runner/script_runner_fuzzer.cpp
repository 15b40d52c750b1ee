// Fuzzes the script runner's request and answer decoding and the sandbox behind it. A decoded
// request or answer encodes back to exactly the bytes it came from (one spelling per message),
// and a source script runs to an answer within small limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RunnerProtocol.h"
#include "Script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qor::scripting;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (const auto answer = decodeAnswer(bytes, 1u << 20))
        if (encodeAnswer(*answer) != bytes) std::abort();

    auto request = decodeRequest(bytes);
    if (!request) return 0;
    if (encodeRequest(request->script, request->form, request->handler, request->argument,
                      request->limits) != bytes)
        std::abort();
    if (request->form == ScriptForm::source) {
        const ScriptLimits limits{
            .instructions = std::min<std::uint64_t>(request->limits.instructions, 100'000),
            .memoryBytes = std::min<std::size_t>(request->limits.memoryBytes, 1u << 20)};
        callHandler(request->script, ScriptForm::source, request->handler, request->argument,
                    limits);
    }
    return 0;
}
