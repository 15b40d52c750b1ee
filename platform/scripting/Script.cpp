// Sandboxed Lua 5.4 interpreter for handler scripts.
#include "Script.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdlib>
#include <memory>

namespace qor::scripting {

namespace {

// How often the instruction hook runs; the budget is counted in these steps.
constexpr int kHookInterval = 1000;

constexpr const char* kChunkName = "=script";

struct Sandbox {
    std::size_t used = 0;
    std::size_t memoryLimit = 0;
    std::uint64_t executed = 0;
    std::uint64_t budget = 0;
};

// Every allocation of the interpreter passes here, so the limit covers all it holds.
void* allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
    auto* sandbox = static_cast<Sandbox*>(ud);
    if (ptr == nullptr) osize = 0;  // then osize names the kind of object, not a size
    if (nsize == 0) {
        std::free(ptr);
        sandbox->used -= osize;
        return nullptr;
    }
    if (nsize > osize && nsize - osize > sandbox->memoryLimit - sandbox->used) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p == nullptr) return nullptr;
    sandbox->used = sandbox->used - osize + nsize;
    return p;
}

Sandbox* sandboxOf(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<Sandbox*>(ud);
}

void countHook(lua_State* L, lua_Debug*) {
    Sandbox* sandbox = sandboxOf(L);
    sandbox->executed += kHookInterval;
    if (sandbox->executed < sandbox->budget) return;
    // From now on every instruction fails, so a script that catches the error with pcall
    // is stopped again at its very next step and cannot keep itself going.
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    lua_pushlstring(L, kInstructionBudgetMessage.data(), kInstructionBudgetMessage.size());
    lua_error(L);
}

void removeFields(lua_State* L, const char* table, std::initializer_list<const char*> names) {
    if (table != nullptr) {
        lua_getglobal(L, table);
    } else {
        lua_pushglobaltable(L);
    }
    for (const char* name : names) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

void openSafeLibraries(lua_State* L) {
    const luaL_Reg libraries[] = {{LUA_GNAME, luaopen_base},
                                  {LUA_STRLIBNAME, luaopen_string},
                                  {LUA_TABLIBNAME, luaopen_table},
                                  {LUA_MATHLIBNAME, luaopen_math},
                                  {LUA_UTF8LIBNAME, luaopen_utf8}};
    for (const luaL_Reg& library : libraries) {
        luaL_requiref(L, library.name, library.func, 1);
        lua_pop(L, 1);
    }
    removeFields(L, nullptr, {"dofile", "loadfile", "load", "require", "print", "collectgarbage"});
    removeFields(L, LUA_STRLIBNAME, {"dump", "find", "match", "gmatch", "gsub"});
}

// Copies the display text of the value at index into out; values without one give "".
void displayText(lua_State* L, int index, std::string& out, bool isError) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            lua_pushvalue(L, index);  // lua_tolstring turns a number into a string in place
            std::size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            out.assign(text, length);
            lua_pop(L, 1);
            break;
        }
        case LUA_TBOOLEAN:
            out = lua_toboolean(L, index) ? "true" : "false";
            break;
        default:
            if (isError) {
                out = "(error object is a ";
                out += luaL_typename(L, index);
                out += " value)";
            } else {
                out.clear();
            }
    }
}

struct Run {
    std::span<const std::uint8_t> script;
    ScriptForm form;
    std::string_view handler;
    std::string_view argument;
    std::string answer;
};

// Runs in protected mode: a memory error anywhere, even while opening the libraries,
// ends here instead of in the interpreter's panic. No C++ object with a destructor is
// alive across a call that can raise.
int runProtected(lua_State* L) {
    auto* run = static_cast<Run*>(lua_touserdata(L, 1));
    openSafeLibraries(L);
    lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);

    const char* mode = run->form == ScriptForm::source ? "t" : "b";
    if (luaL_loadbufferx(L, reinterpret_cast<const char*>(run->script.data()), run->script.size(),
                         kChunkName, mode) != LUA_OK)
        return 0;
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) return 0;

    lua_pushglobaltable(L);
    lua_pushlstring(L, run->handler.data(), run->handler.size());
    if (lua_rawget(L, -2) != LUA_TFUNCTION) return 0;
    lua_pushlstring(L, run->argument.data(), run->argument.size());
    int status = lua_pcall(L, 1, 1, 0);
    displayText(L, -1, run->answer, status != LUA_OK);
    return 0;
}

struct StateClose {
    void operator()(lua_State* L) const { lua_close(L); }
};

}  // namespace

std::string callHandler(std::span<const std::uint8_t> script, ScriptForm form,
                        std::string_view handler, std::string_view argument,
                        const ScriptLimits& limits) {
    Sandbox sandbox;
    sandbox.memoryLimit = limits.memoryBytes;
    sandbox.budget = limits.instructions;
    Run run{script, form, handler, argument, {}};
    {
        std::unique_ptr<lua_State, StateClose> L(lua_newstate(allocate, &sandbox));
        if (!L) return {};
        lua_pushcfunction(L.get(), runProtected);
        lua_pushlightuserdata(L.get(), &run);
        if (lua_pcall(L.get(), 1, 0, 0) != LUA_OK) return {};
    }
    return run.answer;
}

std::optional<std::vector<std::uint8_t>> compileScript(std::string_view source,
                                                       std::string* error) {
    Sandbox sandbox;
    sandbox.memoryLimit = ScriptLimits{}.memoryBytes;
    std::unique_ptr<lua_State, StateClose> L(lua_newstate(allocate, &sandbox));
    if (!L) return std::nullopt;
    if (luaL_loadbufferx(L.get(), source.data(), source.size(), kChunkName, "t") != LUA_OK) {
        if (error) *error = lua_tostring(L.get(), -1);
        return std::nullopt;
    }
    std::vector<std::uint8_t> compiled;
    auto writer = [](lua_State*, const void* p, std::size_t size, void* ud) -> int {
        auto* out = static_cast<std::vector<std::uint8_t>*>(ud);
        auto* bytes = static_cast<const std::uint8_t*>(p);
        out->insert(out->end(), bytes, bytes + size);
        return 0;
    };
    lua_dump(L.get(), writer, &compiled, 0);
    return compiled;
}

}  // namespace qor::scripting
