// Compiled handler scripts damaged on purpose: instructions whose operands point outside the
// constants, upvalues, registers or code of their function. The interpreter does not check the
// compiled form, so running these in-process reads and writes out of bounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

struct DamagedScript {
    std::string name;
    std::vector<std::uint8_t> compiled;
    // Whether running it in-process is known to crash (on every build), rather than to read
    // whatever lies beyond its registers.
    bool crashesInProcess;
};

// The compiled form of a handler processresponse that returns the text "marker".
std::vector<std::uint8_t> markerScript();

// markerScript with its first instruction replaced, one case per kind of bad operand.
std::vector<DamagedScript> damagedScripts();

}  // namespace qor::test
