// Fuzz target: printers rebuilt from archive dictionaries read from property-list bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Printer.h"
#include "PropertyList.h"
#include "SystemLog.h"

using namespace qor::printers;
using namespace qor::core;

namespace {

// What holds for every printer a dictionary yields: its archive has the four fixed entries
// and gives an equal printer back, with the same identity texts.
void check(const Dictionary& dictionary) {
    const PrinterRef printer = Printer::printerWithDictionary(dictionary);
    if (!printer) return;
    const Dictionary archive = printer->archiveAsDictionary();
    if (archive.size() != 4 || !archive.findString(Printer::PClassNameKey)) std::abort();
    const PrinterRef again = Printer::printerWithDictionary(archive);
    if (!again || !again->isEqual(*printer) || again->hash() != printer->hash() ||
        again->identifier() != printer->identifier() ||
        again->primaryID() != printer->primaryID() ||
        again->secondaryID() != printer->secondaryID() ||
        again->tertiaryID() != printer->tertiaryID())
        std::abort();
    for (const char* key : {"description", "identifier", "primaryID", "secondaryID", "tertiaryID",
                            "name", "type", "zone", "manufacturer", "product", "serial"})
        (void)printer->valueForKey(key);
    if (!printer->copy()->isEqual(*printer)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        setSystemLogObserver([](std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    const std::optional<Value> value = readPropertyList(std::span<const std::uint8_t>(data, size));
    if (!value) return 0;
    if (const Dictionary* dictionary = value->asDictionary()) check(*dictionary);
    // A stored printer list: an array of archives, possibly under "Printer List".
    const Array* list = value->asArray();
    if (!list && value->asDictionary()) list = value->asDictionary()->findArray("Printer List");
    if (list)
        for (const Value& element : *list)
            if (const Dictionary* dictionary = element.asDictionary()) check(*dictionary);
    return 0;
}
