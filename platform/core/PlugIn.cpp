// Plug-in loading with dlopen and the per-factory instance registry.
#include "PlugIn.h"

#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace qor::core {

namespace {

// Process-wide state behind both load and the instance counters; one mutex guards both maps, so a
// load and a count change never run at the same time.
struct Registry {
    std::mutex mutex;
    // Keyed by the opened bundle's path; entries are never erased, so each PlugIn and its dlopen
    // handle live until the process ends.
    std::map<std::filesystem::path, std::shared_ptr<PlugIn>> loaded;
    // Holds only positive counts, because removeInstanceForFactory erases an entry when it drops
    // to zero.
    std::map<Uuid, std::size_t> instances;
};

// The function-local static is built on the first call, and C++ runs that construction once even
// when threads race to it, so callers need no set-up order.
Registry& registry() {
    static Registry instance;
    return instance;
}

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

}  // namespace

PlugIn::PlugIn(std::shared_ptr<Bundle> bundle, void* handle)
    : bundle_(std::move(bundle)), handle_(handle) {}

std::shared_ptr<PlugIn> PlugIn::load(const std::filesystem::path& bundlePath, std::string* error) {
    // Opened before the lock is taken, so reading the bundle does not hold up other registry
    // users; a failed open has already filled *error.
    auto bundle = Bundle::open(bundlePath, error);
    if (!bundle) return nullptr;
    Registry& r = registry();
    // The lock spans lookup, dlopen and insertion, so two threads loading one bundle get one
    // PlugIn and one dlopen.
    std::lock_guard lock(r.mutex);
    // A repeated load returns the first PlugIn; the bundle object just opened is dropped, and the
    // cached PlugIn keeps its own.
    if (auto it = r.loaded.find(bundle->path()); it != r.loaded.end()) return it->second;

    std::filesystem::path executable = bundle->executablePath();
    if (executable.empty()) {
        setError(error, bundle->path().string() + ": Info.plist names no executable");
        return nullptr;
    }
    // RTLD_LOCAL keeps one bundle's frame from answering for another's.
    void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror can return null, so the fallback message names the executable instead.
    if (!handle) {
        const char* why = dlerror();
        setError(error, why ? why : executable.string() + ": cannot be loaded");
        return nullptr;
    }
    auto plugIn = std::make_shared<PlugIn>(bundle, handle);
    // Stored under bundle->path(), the same key the lookup above uses, whatever spelling of the
    // path the caller passed.
    r.loaded.emplace(bundle->path(), plugIn);
    return plugIn;
}

// Works in two passes: the first only reports bad factory-table keys and never changes the result;
// the second collects factories from the types table. Example: types {"<type>": ["<f1>", 7]},
// asked for that type, gives [f1] plus one problem line that describes 7.
std::vector<Uuid> PlugIn::factoriesForType(const Uuid& type,
                                           std::vector<std::string>* problems) const {
    auto problem = [problems](std::string text) {
        if (problems) problems->push_back(std::move(text));
    };
    if (const Dictionary* factories =
            bundle_->infoDictionary().findDictionary(kPlugInFactoriesKey)) {
        for (const auto& entry : *factories)
            if (!Uuid::fromString(entry.first))
                problem(std::string(kPlugInFactoriesKey) + " key \"" + entry.first +
                        "\" is not a UUID");
    }
    std::vector<Uuid> factories;
    const Dictionary* types = bundle_->infoDictionary().findDictionary(kPlugInTypesKey);
    // A bundle with no types table registers nothing and reports no problem.
    if (!types) return factories;
    for (const auto& [key, value] : *types) {
        auto listedType = Uuid::fromString(key);
        if (!listedType) {
            problem(std::string(kPlugInTypesKey) + " key \"" + key + "\" is not a UUID");
            continue;
        }
        // Entries for other types, and a matching entry whose value is not an array, are skipped
        // without a problem line.
        if (*listedType != type || !value.asArray()) continue;
        for (const Value& item : *value.asArray()) {
            const std::string* text = item.asString();
            // A non-string item counts as not a UUID; duplicates are kept, so a factory listed
            // twice appears twice.
            auto factory = text ? Uuid::fromString(*text) : std::nullopt;
            if (factory) {
                factories.push_back(*factory);
            } else {
                problem(std::string(kPlugInTypesKey) + " lists a factory that is not a UUID: " +
                        (text ? "\"" + *text + "\"" : describe(item)));
            }
        }
    }
    return factories;
}

// Every factory-table key is parsed and compared as a UUID, so different spellings of one UUID all
// match.
QorPlugInFactoryFunction PlugIn::factoryFunction(const Uuid& factory, std::string* error) const {
    const Dictionary* factories = bundle_->infoDictionary().findDictionary(kPlugInFactoriesKey);
    const std::string* name = nullptr;
    // The loop does not stop at a match: with several keys equal to the factory the last one
    // iterated decides, and a matching value that is not a string leaves name null.
    if (factories)
        for (const auto& [key, value] : *factories)
            if (Uuid::fromString(key) == factory) name = value.asString();
    if (!name) {
        setError(error, "factory " + factory.toString() + " is not in the factory table");
        return nullptr;
    }
    // Clears any earlier loader error, so the message read after a failed dlsym belongs to this
    // lookup.
    dlerror();
    void* symbol = dlsym(handle_, name->c_str());
    if (!symbol) {
        // The loader's own words name the shared object and the symbol it lacks.
        const char* why = dlerror();
        setError(error, "factory function " + *name + " is not exported" +
                            (why ? std::string(" (") + why + ")" : std::string()));
        return nullptr;
    }
    // The cast gives the symbol the QorPlugInFactoryFunction type; calling it relies on the
    // plug-in exporting a function of that signature.
    return reinterpret_cast<QorPlugInFactoryFunction>(symbol);
}

void* PlugIn::createInstance(const Uuid& factory, const Uuid& type, std::string* error) const {
    // Cleared first so that a factory which declines by returning null leaves *error empty,
    // telling that case apart from the failures below.
    if (error) error->clear();
    // Registration is checked in the types table before any symbol lookup, so the exported
    // function of an unlisted factory is never called.
    auto registered = factoriesForType(type);
    if (std::find(registered.begin(), registered.end(), factory) == registered.end()) {
        setError(error, "factory " + factory.toString() + " is not registered for type " +
                            type.toString());
        return nullptr;
    }
    QorPlugInFactoryFunction function = factoryFunction(factory, error);
    if (!function) return nullptr;
    // The factory receives a null allocator and the type as a UUID object; if makeUuid gives a
    // null Ref, the result is null with *error still empty.
    Ref typeID = makeUuid(type);
    return typeID ? function(nullptr, typeID.get()) : nullptr;
}

void addInstanceForFactory(const Uuid& factory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] inserts a zero count on first use, so the first add yields 1; that insertion can
    // throw, which the C entry point catches.
    ++r.instances[factory];
}

bool removeInstanceForFactory(const Uuid& factory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.instances.find(factory);
    if (it == r.instances.end()) return false;
    // Erasing at zero keeps zero entries out of the map, so a further remove for that factory
    // returns false instead of going below zero.
    if (--it->second == 0) r.instances.erase(it);
    return true;
}

std::size_t instanceCountForFactory(const Uuid& factory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.instances.find(factory);
    // An absent factory reads as 0, the same as one whose count fell back to zero.
    return it == r.instances.end() ? 0 : it->second;
}

}  // namespace qor::core

extern "C" {

void QorPlugInAddInstanceForFactory(QorUUIDRef factoryID) {
    // The try keeps any C++ exception from crossing the C boundary; a factoryID that uuidOf cannot
    // read is ignored.
    try {
        if (auto factory = qor::core::uuidOf(factoryID)) qor::core::addInstanceForFactory(*factory);
    } catch (...) {
        // A full registry only loses the keep-loaded hint; nothing unloads plug-ins here.
    }
}

void QorPlugInRemoveInstanceForFactory(QorUUIDRef factoryID) {
    // An unreadable factoryID, or a factory with no count, is ignored, and the bool from
    // removeInstanceForFactory is dropped.
    if (auto factory = qor::core::uuidOf(factoryID)) qor::core::removeInstanceForFactory(*factory);
}

}  // extern "C"
