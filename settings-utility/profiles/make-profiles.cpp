// Writes the Printer Settings utility's profiles, one per product, from the table of NPAP
// settings commands: make-profiles <settings-commands.plist> <ConfigDefs folder>.
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DataDescription.h"
#include "ProfileLibrary.h"
#include "PropertyList.h"
#include "Value.h"

namespace fs = std::filesystem;
using namespace qor;
using core::Array;
using core::Data;
using core::Dictionary;
using core::Value;

namespace {

// Thrown by fail() and caught in main, which prints the message after the table's file name and
// exits 1.
struct TableError {
    std::string message;
};

[[noreturn]] void fail(std::string message) {
    throw TableError{std::move(message)};
}

const Dictionary& dictionaryAt(const Dictionary& d, std::string_view key) {
    const Dictionary* found = d.findDictionary(key);
    if (!found) fail("missing dictionary \"" + std::string(key) + "\"");
    return *found;
}

const std::string& stringAt(const Dictionary& d, std::string_view key) {
    const std::string* found = d.findString(key);
    if (!found) fail("missing string \"" + std::string(key) + "\"");
    return *found;
}

// Accepts only integers from 0 to 255, so a string, a real number or 256 all fail with the value's
// name.
std::uint8_t byteOf(const Value& v, std::string_view what) {
    const std::int64_t* i = v.asInteger();
    if (!i || *i < 0 || *i > 0xff) fail(std::string(what) + " is not a byte");
    return static_cast<std::uint8_t>(*i);
}

std::uint8_t byteAt(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    if (!v) fail("missing byte \"" + std::string(key) + "\"");
    return byteOf(*v, key);
}

// An NPAP packet: start byte, count of what follows, flag, command bytes.
Data packet(std::uint8_t flag, std::initializer_list<std::uint8_t> command) {
    // The count covers the flag and the command bytes and is written high byte first. For command
    // {w, id, v}, count is 4, giving the seven bytes a5 00 04 flag w id v.
    std::size_t count = command.size() + 1;
    Data bytes{0xa5, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), flag};
    bytes.insert(bytes.end(), command);
    return bytes;
}

// Only the double quote and the backslash are escaped; every other character is copied as it is.
std::string luaQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

// A response script that checks the reply to a Read Setting of this setting and gives the
// name of the value it holds.
std::string namedReplyScript(std::uint8_t replyCommand, std::uint8_t setting,
                             const Dictionary& values) {
    // The head is 12 hex digits plus the terminator, which fits in 16. It is the expected first
    // six reply bytes as lower-case hex, ending with the reply command and the setting.
    char head[16];
    std::snprintf(head, sizeof head, "a5000400%02x%02x", replyCommand, setting);
    std::string names;
    // Each value becomes a Lua table entry keyed by its byte. A value "On" with byte 1 gives the
    // line [1] = "On",.
    for (const auto& [name, byte] : values) {
        names += "  [" + std::to_string(byteOf(byte, name)) + "] = " + luaQuoted(name) + ",\n";
    }
    // The script accepts only a 14-digit reply, which is seven bytes. Digits 13 and 14 are the
    // value byte; a byte with no name gives "unknown value" followed by it.
    return "-- Gives the name of the value in the reply to a Read Setting.\n"
           "local names = {\n" +
           names +
           "}\n"
           "function processresponse(hex)\n"
           "  if #hex ~= 14 or hex:sub(1, 12) ~= \"" +
           head +
           "\" then\n"
           "    error(\"unexpected reply \" .. hex, 0)\n"
           "  end\n"
           "  return names[tonumber(hex:sub(13, 14), 16)] or \"unknown value \" .. hex:sub(13, "
           "14)\n"
           "end\n";
}

bool servesProduct(const Dictionary& setting, const std::string& product) {
    const Array* products = setting.findArray("Products");
    // A setting with no "Products" list serves every product.
    if (!products) return true;
    for (const Value& p : *products)
        if (p.asString() && *p.asString() == product) return true;
    return false;
}

// The inner node at path below root, made as needed.
Dictionary& innerNode(Dictionary& root, const std::vector<std::string>& components) {
    Dictionary* node = &root;
    for (const std::string& name : components) {
        // A missing inner node is created empty.
        if (!node->find(name)) node->set(name, Dictionary{});
        node = node->find(name)->asDictionary();
        // A name already holding a non-dictionary, or a leaf, cannot be gone through.
        if (!node || node->contains(settings::kLeafKey)) fail("a setting stands on the way");
    }
    return *node;
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        // For the last component, slash is npos, so substr takes the rest of the path. "a//b",
        // "/a", "a/" and "" all fail on an empty component.
        components.push_back(path.substr(start, slash - start));
        if (components.back().empty()) fail("empty component in path \"" + path + "\"");
        if (slash == std::string::npos) return components;
        start = slash + 1;
    }
}

Dictionary leafFor(const Dictionary& setting, const Dictionary& table) {
    const Dictionary& commands = dictionaryAt(table, "Commands");
    const std::uint8_t question = byteAt(table, "Question Flag");
    const std::uint8_t replyFlag = byteAt(table, "Reply Flag");
    const std::uint8_t replyBit = byteAt(table, "Reply Bit");
    const std::uint8_t read = byteAt(commands, "Read Setting");
    const std::uint8_t write = byteAt(commands, "Write Setting");
    const std::uint8_t id = byteAt(setting, "Setting");
    const Dictionary& values = dictionaryAt(setting, "Values");
    // A missing "Named Replies" counts as false.
    const bool named =
        setting.findBoolean("Named Replies") && *setting.findBoolean("Named Replies");
    // The factory value must be the name of one of the setting's values.
    if (!values.contains(stringAt(setting, "Factory Value"))) fail("factory value not a value");

    Dictionary setters, format;
    std::set<std::uint8_t> seen;
    // The reply command is the read command with the reply bit set.
    const std::uint8_t replyCommand = static_cast<std::uint8_t>(read | replyBit);
    for (const auto& [name, byte] : values) {
        std::uint8_t v = byteOf(byte, name);
        // Each byte may name only one value, so every expected reply is different.
        if (!seen.insert(v).second) fail("value \"" + name + "\" repeats a byte");
        setters.set(name, packet(question, {write, id, v}));
        Data reply = packet(replyFlag, {replyCommand, id, v});
        // With named replies, the key is the name, which matches the text the response processor
        // returns. Otherwise the key is describeData of the expected reply: seven bytes give "<"
        // eight digits, a blank, six digits ">".
        format.set(named ? name : settings::describeData(reply), name);
    }
    Dictionary leaf{{std::string(settings::kLeafKey), true},
                    {std::string(settings::kSetterKey), std::move(setters)},
                    {std::string(settings::kGetterKey), packet(question, {read, id})},
                    {std::string(settings::kDatastreamKey), "NPAP"},
                    {std::string(settings::kGetterFormatKey), std::move(format)}};
    if (named)
        leaf.set(std::string(settings::kResponseProcessorKey),
                 namedReplyScript(replyCommand, id, values));
    // A value may not share a name with a key of the leaf itself, such as "Setter" or "Leaf".
    for (const auto& [name, byte] : values) {
        if (leaf.contains(name)) fail("value \"" + name + "\" is named like a key of its setting");
    }
    return leaf;
}

Dictionary profileFor(const std::string& product, const Dictionary& table) {
    const Dictionary& commands = dictionaryAt(table, "Commands");
    const std::uint8_t question = byteAt(table, "Question Flag");
    Dictionary tree;
    const Array* settingsList = table.findArray("Settings");
    if (!settingsList) fail("missing array \"Settings\"");
    for (const Value& entry : *settingsList) {
        const Dictionary* setting = entry.asDictionary();
        if (!setting) fail("a setting is not a dictionary");
        if (!servesProduct(*setting, product)) continue;
        std::vector<std::string> components = splitPath(stringAt(*setting, "Path"));
        // The last component is the leaf's name; the components before it are the inner nodes
        // above it.
        std::string leafName = components.back();
        components.pop_back();
        Dictionary& parent = innerNode(tree, components);
        // Two settings at the same path fail instead of one replacing the other.
        if (parent.contains(leafName)) fail("two settings at " + stringAt(*setting, "Path"));
        parent.set(leafName, leafFor(*setting, table));
    }
    // Each profile lists only its own product under "Models", so the library maps that product to
    // this file.
    return Dictionary{
        {std::string(settings::kModelsKey), Array{product}},
        {std::string(settings::kSettingsKey), std::move(tree)},
        {std::string(settings::kFactoryDefaultKey),
         packet(question, {byteAt(commands, "Factory Default")})},
        {std::string(settings::kPrintMenusKey),
         packet(question, {byteAt(commands, "Print Menus")})},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits 2; problems with the table or the output exit 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-profiles <settings-commands.plist> <output folder>\n");
        return 2;
    }
    std::string error;
    auto table = core::readPropertyListFile(argv[1], &error);
    if (!table || !table->asDictionary()) {
        // An empty error text means the file was read, but its top level is not a dictionary.
        std::fprintf(stderr, "make-profiles: %s: %s\n", argv[1],
                     error.empty() ? "not a dictionary" : error.c_str());
        return 1;
    }
    try {
        const Array* products = table->asDictionary()->findArray("Products");
        if (!products) fail("missing array \"Products\"");
        // Products are written in order, so a failure stops the run with the earlier profiles
        // already on disk.
        for (const Value& p : *products) {
            if (!p.asString()) fail("a product is not a string");
            const std::string& product = *p.asString();
            fs::path item =
                fs::path(argv[2]) / (product + std::string(settings::kProfileExtension));
            fs::path file = settings::profileSettingsFile(item);
            // Creates the bundle's Contents/Resources folders as needed before the plist is
            // written.
            fs::create_directories(file.parent_path());
            if (!core::writePropertyListFile(file, profileFor(product, *table->asDictionary()),
                                             core::PropertyListFormat::Xml, &error))
                fail(file.string() + ": " + error);
        }
    } catch (const TableError& e) {
        std::fprintf(stderr, "make-profiles: %s: %s\n", argv[1], e.message.c_str());
        return 1;
    }
    return 0;
}
