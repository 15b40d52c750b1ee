// The printer list: loading and saving through the user defaults, and its notification.
#include "QuorvanPrinters.h"

#include <algorithm>
#include <mutex>

#include "FrameworkLog.h"
#include "NotificationCenter.h"

namespace qor::printers {

namespace {

// Guards editHandler, which is a single handler for the whole process, because the setter is
// static and is shared by every QuorvanPrinters object.
std::mutex handlerMutex;
QuorvanPrinters::EditPrinterListHandler editHandler;

}  // namespace

core::UserDefaults& QuorvanPrinters::standardUserDefaults() {
    static core::UserDefaults defaults(core::UserDefaults::standardPath(kDefaultsSuite));
    // Runs the registration once, on the first call only, because this static's initializer runs
    // just once. Later calls reuse the same defaults without registering "Printer List" again.
    static const bool registered = [] {
        defaults.registerDefaults({{std::string(kPrinterListKey), core::Array{}}});
        return true;
    }();
    (void)registered;
    return defaults;
}

// The first call builds the standard defaults and loads the list from them. The language makes
// this function-local static initialise only once, even when threads race.
QuorvanPrinters& QuorvanPrinters::sharedInstance() {
    static QuorvanPrinters instance(standardUserDefaults());
    return instance;
}

QuorvanPrinters::QuorvanPrinters(core::UserDefaults& defaults) : defaults_(defaults) {
    updateListFromDefaults();
}

PrinterRef QuorvanPrinters::printerNumber(int index) const {
    if (index < 0 || index >= numberOfPrinters()) return nullptr;
    return printerList_[static_cast<std::size_t>(index)];
}

PrinterRef QuorvanPrinters::printerForID(std::string_view identifier) const {
    for (const PrinterRef& printer : printerList_)
        if (printer->identifier() == identifier) return printer;
    return nullptr;
}

bool QuorvanPrinters::addPrinter(PrinterRef printer) {
    if (!printer) return false;
    // Equality here is by description, so a printer equal to a listed one is not added twice.
    // updateClient still runs, so the store is rewritten and the notification posted even when
    // nothing changed.
    const bool listed = std::any_of(printerList_.begin(), printerList_.end(),
                                    [&](const PrinterRef& p) { return p->isEqual(*printer); });
    if (!listed) printerList_.push_back(std::move(printer));
    return updateClient();
}

bool QuorvanPrinters::removePrinterNumber(int index) {
    // This check keeps the signed index from ever reaching erase out of range.
    if (index < 0 || index >= numberOfPrinters()) {
        frameworkLogf("removePrinterNumber: no printer number %d in a list of %d", index,
                      numberOfPrinters());
        return false;
    }
    printerList_.erase(printerList_.begin() + index);
    return updateClient();
}

bool QuorvanPrinters::updateClient() {
    const bool saved = updateDefaultsFromList();
    // Posts after saving, with the address of the live list as its object, whether or not the save
    // succeeded.
    core::NotificationCenter::defaultCenter().postNotification(kPrinterListChanged, &printerList_);
    return saved;
}

const PrinterList& QuorvanPrinters::getDummyPrinterList() {
    // Appends on every call, so two calls give two equal entries. This skips addPrinter's
    // duplicate check and the save.
    printerList_.push_back(
        USBPrinter::make("Quorvan International, Inc.", "Quorvan Vesta R427", "OO4K7700"));
    return printerList_;
}

void QuorvanPrinters::editPrinterListInUI() {
    EditPrinterListHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // Copies the handler under the lock and calls it outside. A handler that calls
        // setEditPrinterListInUIHandler therefore does not deadlock on this non-recursive mutex.
        handler = editHandler;
    }
    if (handler)
        handler(*this);
    else
        frameworkLog("editPrinterListInUI: this program has no printer list window");
}

void QuorvanPrinters::setEditPrinterListInUIHandler(EditPrinterListHandler handler) {
    std::lock_guard lock(handlerMutex);
    editHandler = std::move(handler);
}

bool QuorvanPrinters::updateDefaultsFromList() {
    core::Array archives;
    for (const PrinterRef& printer : printerList_)
        archives.push_back(printer->archiveAsDictionary());
    // Cleared first, so it is empty after a good save; setObject fills it only on failure.
    lastError_.clear();
    if (defaults_.setObject(kPrinterListKey, std::move(archives), &lastError_)) return true;
    frameworkLog("Printer List not saved: " + lastError_);
    return false;
}

void QuorvanPrinters::updateListFromDefaults() {
    std::string problem;
    const core::Value stored = defaults_.objectForKey(kPrinterListKey, &problem);
    // A load problem is logged, but the value is still used, and the list is cleared either way.
    if (!problem.empty()) frameworkLog("Printer List not loaded: " + problem);
    printerList_.clear();
    const core::Array* archives = stored.asArray();
    if (!archives) return;  // absent, or not an array: an empty list
    for (std::size_t i = 0; i < archives->size(); ++i) {
        // A bad entry is logged with its index and skipped, and the rest still load. The next save
        // writes the list without it.
        const core::Dictionary* archive = (*archives)[i].asDictionary();
        PrinterRef printer = archive ? Printer::printerWithDictionary(*archive) : nullptr;
        if (printer)
            printerList_.push_back(std::move(printer));
        else
            frameworkLogf("Printer List entry %zu skipped: %s", i,
                          archive ? "it names no printer class" : "it is not a dictionary");
    }
}

}  // namespace qor::printers
