// Small scripts run in a sandbox: the host calls one handler of a script with a text and
// gets back the display text of the handler's result or its error message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::scripting {

// What a single run may use. A script that goes past either is stopped with an error.
struct ScriptLimits {
    // Virtual-machine instructions, counted over loading the script and calling the handler.
    std::uint64_t instructions = 10'000'000;
    // Bytes held by the interpreter at any one time, its own state included.
    std::size_t memoryBytes = 8u << 20;
};

// Source text is compiled on the spot; the compiled form is what compileScript makes.
// Neither form is taken for the other.
enum class ScriptForm { source, compiled };

// The message of a script stopped by its instruction budget.
inline constexpr std::string_view kInstructionBudgetMessage = "script ran too long";

// Loads the script in a fresh interpreter, runs its top level once, and calls its global
// function `handler` with `argument` as the one parameter. The answer:
//  - the display text of the handler's first result: a string as itself (no quotes), a
//    number as the language writes it (3, 2.5, 3.0), true or false; nil and values without
//    a display form (tables, functions) give the empty text;
//  - the error message when the handler raises an error or is stopped by a limit
//    (kInstructionBudgetMessage, or "not enough memory");
//  - the empty text when the script does not compile or load, its top level fails, or it
//    defines no such function.
// The interpreter offers the base, string, table, math and utf8 libraries without any way
// to reach files, processes, the environment or other code: no io, os, package, debug or
// coroutine library, no load, loadfile, dofile, require, print, collectgarbage or
// string.dump. String pattern matching (find, match, gmatch, gsub) is left out as well,
// because its backtracking runs inside the library where the instruction budget cannot
// stop it.
std::string callHandler(std::span<const std::uint8_t> script, ScriptForm form,
                        std::string_view handler, std::string_view argument,
                        const ScriptLimits& limits = {});

// Compiles source text into the compiled form; nothing, with the compiler's message when
// asked, for text that does not compile.
std::optional<std::vector<std::uint8_t>> compileScript(std::string_view source,
                                                       std::string* error = nullptr);

}  // namespace qor::scripting
