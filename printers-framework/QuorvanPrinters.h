// The user's printer list: one per process, kept in the user defaults, announced on change.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Printer.h"
#include "UserDefaults.h"

namespace qor::printers {

using PrinterList = std::vector<PrinterRef>;

class QuorvanPrinters {
  public:
    static constexpr std::string_view kPrinterListKey = "Printer List";
    // Posted on the default notification centre after every change; its object is the
    // live list.
    static constexpr std::string_view kPrinterListChanged = "printerListChanged";
    // The suite of the defaults file both utilities share.
    static constexpr std::string_view kDefaultsSuite = "quorvan";

    // The process's list, on the standard defaults; made and loaded by the first call.
    static QuorvanPrinters& sharedInstance();
    // The standard defaults the shared list lives in ($XDG_CONFIG_HOME/quorvan/defaults.plist),
    // with "Printer List" registered as an empty array.
    static core::UserDefaults& standardUserDefaults();

    // A list of its own on the given defaults, loaded at once. The store is not read again.
    explicit QuorvanPrinters(core::UserDefaults& defaults);
    QuorvanPrinters(const QuorvanPrinters&) = delete;
    QuorvanPrinters& operator=(const QuorvanPrinters&) = delete;

    // The live list itself: a holder sees later changes.
    const PrinterList& getPrinterList() const { return printerList_; }
    int numberOfPrinters() const { return static_cast<int>(printerList_.size()); }
    // The entry at the index; none outside 0 .. count-1.
    PrinterRef printerNumber(int index) const;
    // The first entry whose identifier equals the text exactly; none when no entry does.
    PrinterRef printerForID(std::string_view identifier) const;

    // Appends the printer unless an equal one is listed; saves and announces either way.
    // False when the list could not be saved (see lastError).
    bool addPrinter(PrinterRef printer);
    // Removes the entry at the index, then saves and announces. An index outside
    // 0 .. count-1 changes nothing and gives false.
    bool removePrinterNumber(int index);
    // Saves the list, then posts "printerListChanged". False when the save failed; the
    // notification is posted all the same, since the live list did change.
    bool updateClient();
    // Appends one made-up USB printer, without saving or announcing; the live list.
    const PrinterList& getDummyPrinterList();

    // Opens the printer list window, where a program with windows has set one up.
    void editPrinterListInUI();
    using EditPrinterListHandler = std::function<void(QuorvanPrinters&)>;
    static void setEditPrinterListInUIHandler(EditPrinterListHandler handler);

    // Why the last save failed; empty after a good one.
    const std::string& lastError() const { return lastError_; }

  private:
    bool updateDefaultsFromList();
    void updateListFromDefaults();

    core::UserDefaults& defaults_;
    PrinterList printerList_;
    std::string lastError_;
};

}  // namespace qor::printers
