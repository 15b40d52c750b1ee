// Reading the table of NPAP settings commands (resources/npap/settings-commands.plist).
#include "SettingsTable.h"

#include <algorithm>
#include <set>

#include "PropertyList.h"
#include "Value.h"

namespace qor::printersim {

namespace {

using core::Array;
using core::Dictionary;
using core::Value;

// Carries the reason a table is refused. fail() throws it from deep inside the helpers and only
// SettingsTable::read catches it, so no helper has to pass a status back up.
struct TableError {
    std::string message;
};

// Never returns, so each helper can dereference the pointer it has just tested right after the
// failed check.
[[noreturn]] void fail(std::string message) {
    throw TableError{std::move(message)};
}

// Returns a reference into d, which lives only as long as the parsed property list it came from.
const Dictionary& dictionaryAt(const Dictionary& d, const std::string& key) {
    const Dictionary* found = d.findDictionary(key);
    if (!found) fail("missing dictionary \"" + key + "\"");
    return *found;
}

const std::string& stringAt(const Dictionary& d, const std::string& key) {
    const std::string* found = d.findString(key);
    if (!found) fail("missing string \"" + key + "\"");
    return *found;
}

// An absent key gives a null v and fails the same way a non-integer does. Any integer outside
// 0..255, for example 256 or -1, is refused rather than wrapped.
std::uint8_t byteOf(const Value* v, const std::string& what) {
    const std::int64_t* i = v ? v->asInteger() : nullptr;
    if (!i || *i < 0 || *i > 0xff) fail(what + " is not a byte");
    return static_cast<std::uint8_t>(*i);
}

// An absent key gives an empty list, not an error; for a setting's Products that means every
// product has it. A present list with any entry that is not a string fails the whole table.
std::vector<std::string> stringsAt(const Dictionary& d, const std::string& key) {
    std::vector<std::string> strings;
    if (const Array* list = d.findArray(key)) {
        for (const Value& v : *list) {
            if (!v.asString()) fail("an entry of \"" + key + "\" is not a string");
            strings.push_back(*v.asString());
        }
    }
    return strings;
}

// Builds one setting from its Path, its Setting byte, its named values and its Factory Value.
SettingEntry settingFrom(const Value& entry) {
    const Dictionary* d = entry.asDictionary();
    if (!d) fail("a setting is not a dictionary");
    SettingEntry s;
    s.path = stringAt(*d, "Path");
    s.id = byteOf(d->find("Setting"), "the setting of " + s.path);
    // Holds the bytes seen so far in this setting. insert reports false on a repeat, so Off=0 next
    // to None=0 fails, and nameOf can then map a byte to a single name.
    std::set<std::uint8_t> bytes;
    for (const auto& [name, byte] : dictionaryAt(*d, "Values")) {
        s.values.emplace_back(name, byteOf(&byte, "value \"" + name + "\" of " + s.path));
        if (!bytes.insert(s.values.back().second).second)
            fail("value \"" + name + "\" of " + s.path + " repeats a byte");
    }
    s.factoryValue = stringAt(*d, "Factory Value");
    // Checked here so that SimulatedPrinter's constructor and its factory-default command can
    // dereference byteOf(factoryValue) without testing it.
    if (!s.byteOf(s.factoryValue)) fail("the factory value of " + s.path + " is not a value");
    s.products = stringsAt(*d, "Products");
    return s;
}

}  // namespace

// Linear search by name. The pointer points into values and stays valid while the entry is not
// changed.
const std::uint8_t* SettingEntry::byteOf(const std::string& name) const {
    for (const auto& [n, b] : values)
        if (n == name) return &b;
    return nullptr;
}

// Returns the first value with that byte; read() makes bytes unique within a setting, so there is
// at most one.
const std::string* SettingEntry::nameOf(std::uint8_t byte) const {
    for (const auto& [n, b] : values)
        if (b == byte) return &n;
    return nullptr;
}

bool SettingEntry::servesProduct(const std::string& product) const {
    return products.empty() ||
           std::find(products.begin(), products.end(), product) != products.end();
}

// The file is read outside the try, and a failed read reaches the same catch through fail(why).
// Every failure, from the file itself down to one entry, becomes a single message prefixed with
// the file name.
std::optional<SettingsTable> SettingsTable::read(const std::filesystem::path& file,
                                                 std::string* error) {
    std::string why;
    const auto plist = core::readPropertyListFile(file, &why);
    try {
        if (!plist) fail(why);
        const Dictionary* root = plist->asDictionary();
        if (!root) fail("not a dictionary");
        const Dictionary& commands = dictionaryAt(*root, "Commands");
        SettingsTable t;
        // The command bytes sit in the Commands dictionary; the flag and reply bytes below sit at
        // the root.
        t.productNameCommand = byteOf(commands.find("Product Name"), "Product Name");
        t.readSettingCommand = byteOf(commands.find("Read Setting"), "Read Setting");
        t.writeSettingCommand = byteOf(commands.find("Write Setting"), "Write Setting");
        t.factoryDefaultCommand = byteOf(commands.find("Factory Default"), "Factory Default");
        t.printMenusCommand = byteOf(commands.find("Print Menus"), "Print Menus");
        t.questionFlag = byteOf(root->find("Question Flag"), "Question Flag");
        t.replyFlag = byteOf(root->find("Reply Flag"), "Reply Flag");
        t.replyBit = byteOf(root->find("Reply Bit"), "Reply Bit");
        t.notUnderstood = byteOf(root->find("Not Understood"), "Not Understood");
        t.products = stringsAt(*root, "Products");
        if (t.products.empty()) fail("no products");
        const Array* settings = root->findArray("Settings");
        if (!settings) fail("missing array \"Settings\"");
        // Each new setting is compared with all those before it, so a repeated id or path is
        // reported at its second appearance.
        for (const Value& entry : *settings) {
            SettingEntry s = settingFrom(entry);
            for (const SettingEntry& other : t.settings)
                if (other.id == s.id || other.path == s.path)
                    fail("two settings share the byte or the path of " + s.path);
            t.settings.push_back(std::move(s));
        }
        return t;
    } catch (const TableError& e) {
        if (error) *error = file.string() + ": " + e.message;
        return std::nullopt;
    }
}

// Returns pointers into settings, which stay valid only while this table is neither changed nor
// destroyed.
std::vector<const SettingEntry*> SettingsTable::settingsOf(const std::string& product) const {
    std::vector<const SettingEntry*> found;
    for (const SettingEntry& s : settings)
        if (s.servesProduct(product)) found.push_back(&s);
    return found;
}

}  // namespace qor::printersim
