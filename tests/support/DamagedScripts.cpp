// Damaged compiled scripts, made by replacing one instruction of a known handler.
#include "DamagedScripts.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Script.h"

namespace qor::test {

namespace {

// Instruction words of the interpreter's compiled form: the operation in the low 7 bits,
// register A in the next 8, then B (8 bits, from bit 16) or a 17-bit Bx (from bit 15), or a
// 25-bit signed jump sJ (from bit 7, stored with an offset of 2^24 - 1).
constexpr std::uint32_t kMove = 0, kLoadK = 3, kGetUpval = 9, kConcat = 53, kJmp = 56,
                        kReturn1 = 72;

constexpr std::uint32_t iABC(std::uint32_t op, std::uint32_t a, std::uint32_t b) {
    return op | a << 7 | b << 16;
}
constexpr std::uint32_t iABx(std::uint32_t op, std::uint32_t a, std::uint32_t bx) {
    return op | a << 7 | bx << 15;
}
constexpr std::uint32_t isJ(std::uint32_t op, std::int32_t jump) {
    return op | static_cast<std::uint32_t>(jump + (1 << 24) - 1) << 7;
}

void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Where the handler's code begins: "load constant 0 into register 1; return register 1 (one
// result)".
std::size_t handlerCode(const std::vector<std::uint8_t>& compiled) {
    std::vector<std::uint8_t> pattern(8);
    putWord(pattern, 0, iABx(kLoadK, 1, 0));
    putWord(pattern, 4, iABC(kReturn1, 1, 2));
    const auto at = std::search(compiled.begin(), compiled.end(), pattern.begin(), pattern.end());
    if (at == compiled.end() ||
        std::search(at + 1, compiled.end(), pattern.begin(), pattern.end()) != compiled.end())
        throw std::runtime_error("the handler's code is not where it is expected");
    return static_cast<std::size_t>(at - compiled.begin());
}

}  // namespace

std::vector<std::uint8_t> markerScript() {
    return *scripting::compileScript("function processresponse(hex) return 'marker' end");
}

std::vector<DamagedScript> damagedScripts() {
    const std::vector<std::uint8_t> script = markerScript();
    const std::size_t code = handlerCode(script);
    const struct {
        const char* name;
        std::uint32_t instruction;
        bool crashes;
    } cases[] = {
        {"constant index past the constants", iABx(kLoadK, 1, (1 << 17) - 1), true},
        {"upvalue index past the upvalues", iABC(kGetUpval, 1, 200), true},
        {"jump far outside the code", isJ(kJmp, 1'000'000), true},
        {"register past the stack", iABC(kMove, 1, 255), false},
        {"register range past the stack", iABC(kConcat, 0, 255), false},
    };
    std::vector<DamagedScript> damaged;
    for (const auto& c : cases) {
        DamagedScript d{c.name, script, c.crashes};
        putWord(d.compiled, code, c.instruction);
        damaged.push_back(std::move(d));
    }
    return damaged;
}

}  // namespace qor::test
