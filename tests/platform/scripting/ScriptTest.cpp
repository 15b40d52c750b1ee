// Handler scripts: answers, errors, and the sandbox's limits.
#include <gtest/gtest.h>

#include "Script.h"

namespace qor::scripting {
namespace {

// Views the text's bytes without copying, so the span is valid only while the text lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs the source form of the processresponse handler, with "0aff10" and the default limits unless
// given.
std::string runSource(std::string_view source, std::string_view argument = "0aff10",
                      const ScriptLimits& limits = {}) {
    return callHandler(bytesOf(source), ScriptForm::source, "processresponse", argument, limits);
}

TEST(ScriptTest, AnswersAsTheScriptDisplaysThem) {
    struct Case {
        const char* name;
        const char* source;
        const char* answer;
    };
    const Case cases[] = {
        {"argument arrives as given", "function processresponse(hex) return hex end", "0aff10"},
        {"string without quotes", "function processresponse(hex) return 'Letter' end", "Letter"},
        {"integer", "function processresponse(hex) return 3 end", "3"},
        {"float", "function processresponse(hex) return 2.5 end", "2.5"},
        {"integral float", "function processresponse(hex) return 3.0 end", "3.0"},
        {"boolean", "function processresponse(hex) return false end", "false"},
        {"nil", "function processresponse(hex) end", ""},
        {"table has no display form", "function processresponse(hex) return {} end", ""},
        {"decodes the reply", R"(
            function processresponse(hex)
              local trays = {[1] = 'Tray 1', [2] = 'Tray 2'}
              return trays[tonumber(hex:sub(-2), 16)] or 'Unknown'
            end)",
         "Unknown"},
        {"error message", "function processresponse(hex) error('no such tray', 0) end",
         "no such tray"},
        {"error with position", "function processresponse(hex)\n error('bad')\nend",
         "script:2: bad"},
        {"non-text error object", "function processresponse(hex) error({}) end",
         "(error object is a table value)"},
        {"does not compile", "function processresponse(hex) return end end", ""},
        {"top level fails", "error('at load')\nfunction processresponse(hex) return 1 end", ""},
        {"no handler", "function other(hex) return 1 end", ""},
        {"handler of another kind", "processresponse = 'x'", ""},
        {"compiled form is refused as text", "\x1bLua", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(runSource(c.source), c.answer) << c.name;
}

TEST(ScriptTest, CompiledFormRunsAndIsNotTakenAsSource) {
    auto compiled = compileScript("function processresponse(hex) return #hex end");
    ASSERT_TRUE(compiled);
    // #hex is the length of "0aff10", so the answer is "6".
    EXPECT_EQ(callHandler(*compiled, ScriptForm::compiled, "processresponse", "0aff10"), "6");
    // The same bytes declared as source load nothing, so the form given must match the bytes.
    EXPECT_EQ(callHandler(*compiled, ScriptForm::source, "processresponse", "0aff10"), "");

    // Source text handed over as the compiled form, and a damaged compiled form, load nothing.
    std::string_view source = "function processresponse(hex) return 1 end";
    EXPECT_EQ(callHandler(bytesOf(source), ScriptForm::compiled, "processresponse", ""), "");
    std::vector<std::uint8_t> truncated(compiled->begin(), compiled->begin() + 20);
    // The first 20 bytes of a compiled script are not enough to load.
    EXPECT_EQ(callHandler(truncated, ScriptForm::compiled, "processresponse", ""), "");

    std::string error;
    EXPECT_FALSE(compileScript("function (", &error));
    // Compile errors carry the chunk name and line, "script:1:".
    EXPECT_NE(error.find("script:1:"), std::string::npos) << error;
}

TEST(ScriptTest, RunawayScriptsAreStopped) {
    // That is 200,000 instructions and 1,048,576 bytes of memory.
    const ScriptLimits limits{.instructions = 200'000, .memoryBytes = 1u << 20};
    struct Case {
        const char* name;
        const char* source;
        std::string_view answer;
    };
    const Case cases[] = {
        {"endless loop", "function processresponse(hex) while true do end end",
         kInstructionBudgetMessage},
        {"endless loop that catches its stop", R"(
            function processresponse(hex)
              while true do pcall(function() while true do end end) end
            end)",
         kInstructionBudgetMessage},
        {"endless recursion", "function processresponse(hex) return processresponse(hex) end",
         kInstructionBudgetMessage},
        {"memory hog", R"(
            function processresponse(hex)
              local t = {}
              for i = 1, 1e9 do t[i] = hex .. i end
            end)",
         "not enough memory"},
        {"one huge string", "function processresponse(hex) return hex:rep(1e8) end",
         "not enough memory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runSource(c.source, "0aff10", limits), c.answer) << c.name;
    // The top level is counted too: it never gets to define the handler.
    EXPECT_EQ(runSource("while true do end function processresponse() return 1 end", "", limits),
              "");
}

TEST(ScriptTest, NothingOutsideTheSandboxIsReachable) {
    // Each name, including the pattern functions of the string library, must give "nil" from
    // type(), meaning it is absent from the script's globals.
    const char* reachable[] = {
        "os",          "io",           "package",        "debug",
        "coroutine",   "require",      "load",           "loadfile",
        "dofile",      "print",        "collectgarbage", "string.dump",
        "string.find", "string.match", "string.gsub",    "string.gmatch",
    };
    for (const char* name : reachable) {
        std::string source =
            "function processresponse(hex) return type(" + std::string(name) + ") end";
        EXPECT_EQ(runSource(source), "nil") << name;
    }
    // Calling what is not there is a plain error at run time.
    EXPECT_NE(runSource("function processresponse(hex) return os.execute('true') end")
                  .find("attempt to index a nil value (global 'os')"),
              std::string::npos);
    // What remains is enough to decode replies.
    EXPECT_EQ(runSource("function processresponse(hex) "
                        "return string.format('%d', tonumber(hex:sub(1, 2), 16)) end"),
              "10");
}

}  // namespace
}  // namespace qor::scripting
