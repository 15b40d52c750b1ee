// The printers of the framework: the abstract Printer and its two kinds, AppleTalk and USB.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PrinterTypes.h"
#include "Value.h"

namespace qor::printers {

class Printer;
class AppleTalkPrinter;
class USBPrinter;

// Printers are immutable once made and shared by every holder.
using PrinterRef = std::shared_ptr<const Printer>;
using AppleTalkPrinterRef = std::shared_ptr<const AppleTalkPrinter>;
using USBPrinterRef = std::shared_ptr<const USBPrinter>;

class Printer {
  public:
    // Keys of the archive dictionary.
    static constexpr std::string_view PClassNameKey = "Class Name";
    static constexpr std::string_view ATNameKey = "AppleTalk Name";
    static constexpr std::string_view ATTypeKey = "AppleTalk Type";
    static constexpr std::string_view ATZoneKey = "AppleTalk Zone";
    static constexpr std::string_view USBManufacturerKey = "USB Manufacturer";
    static constexpr std::string_view USBProductKey = "USB Product";
    static constexpr std::string_view USBSerialKey = "USB Serial";

    virtual ~Printer() = default;

    // Rebuilds a printer from its archive dictionary; none for "Printer", an unknown class
    // name or none at all. Entries that are missing or not text count as empty text.
    static PrinterRef printerWithDictionary(const core::Dictionary& dictionary);

    virtual core::Dictionary archiveAsDictionary() const;
    // A new printer of the same kind with the same fields.
    virtual PrinterRef copy() const = 0;

    // The text that makes a printer what it is: equality and hash follow it.
    virtual std::string description() const = 0;
    // The text shown in menus and used to find a printer in the list; none for a Printer
    // that is neither kind.
    virtual std::optional<std::string> identifier() const;
    virtual std::string primaryID() const { return {}; }
    virtual std::string secondaryID() const { return {}; }
    virtual std::string tertiaryID() const { return {}; }

    // Equal when the descriptions are equal, character for character, whatever the kinds.
    bool isEqual(const Printer& other) const { return description() == other.description(); }
    std::uint32_t hash() const;

    // A field or a text operation read by its name ("name", "product", "identifier",
    // "model", ...), as the browser tables fetch their columns; "kind" is how the printer is
    // reached ("AppleTalk" or "USB"). None for any other key.
    virtual std::optional<std::string> valueForKey(std::string_view key) const;

    // The printer's model name. An AppleTalk printer is asked each time and may answer
    // with an error reply's text ("@@@ ..."); none for a Printer that is neither kind.
    virtual std::optional<std::string> model() const;
    // Sends the file in the send mode; failures go to the log only.
    void sendFile(const std::filesystem::path& path, std::string_view as) const;
    // The same send, telling the caller what happened. A file that cannot be read is
    // refused here and not sent. With a progress callback, the transport's reports of the
    // bytes sent reach it on this thread, at most one per kProgressInterval besides the
    // first and the last.
    SendResult trySendFile(const std::filesystem::path& path, std::string_view as,
                           const SendProgress& progress = {}) const;
    static constexpr std::chrono::milliseconds kProgressInterval{100};
    // Sends an NPAP question and gives the reply, an error reply when the printer cannot be
    // reached, or none when nothing was asked.
    virtual std::optional<core::Data> askData(const core::Data& question,
                                              std::string_view as) const;

  protected:
    // Both sends: an unreadable file is refused, or sent as empty data as sendFile does.
    virtual SendResult send(const std::filesystem::path& path, std::string_view as,
                            bool refuseUnreadable, const SendProgress& progress) const;

    Printer() = default;
    Printer(const Printer&) = default;
    Printer& operator=(const Printer&) = default;
};

class AppleTalkPrinter final : public Printer {
  public:
    AppleTalkPrinter(std::string name, std::string type, std::string zone)
        : name_(std::move(name)), type_(std::move(type)), zone_(std::move(zone)) {}
    static AppleTalkPrinterRef make(std::string name, std::string type, std::string zone) {
        return std::make_shared<const AppleTalkPrinter>(std::move(name), std::move(type),
                                                        std::move(zone));
    }
    static AppleTalkPrinterRef printerWithDictionary(const core::Dictionary& dictionary);

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    const std::string& zone() const { return zone_; }

    core::Dictionary archiveAsDictionary() const override;
    PrinterRef copy() const override;
    std::string description() const override;
    std::optional<std::string> identifier() const override;
    std::string primaryID() const override { return name_; }
    std::string secondaryID() const override { return zone_; }
    std::string tertiaryID() const override { return type_; }
    std::optional<std::string> valueForKey(std::string_view key) const override;

    // Orders by description without regard to case.
    std::weak_ordering caseInsensitiveCompare(const AppleTalkPrinter& other) const;

    std::optional<std::string> model() const override;
    std::optional<core::Data> askData(const core::Data& question,
                                      std::string_view as) const override;

  protected:
    SendResult send(const std::filesystem::path& path, std::string_view as, bool refuseUnreadable,
                    const SendProgress& progress) const override;

  private:
    std::string name_, type_, zone_;
};

class USBPrinter final : public Printer {
  public:
    // The generic USB printer, which stands for any USB printer in discovery.
    USBPrinter() = default;
    USBPrinter(std::string manufacturer, std::string product, std::string serial)
        : manufacturer_(std::move(manufacturer)),
          product_(std::move(product)),
          serial_(std::move(serial)) {}
    static USBPrinterRef make(std::string manufacturer, std::string product, std::string serial) {
        return std::make_shared<const USBPrinter>(std::move(manufacturer), std::move(product),
                                                  std::move(serial));
    }
    static USBPrinterRef printerWithDictionary(const core::Dictionary& dictionary);

    const std::string& manufacturer() const { return manufacturer_; }
    const std::string& product() const { return product_; }
    const std::string& serial() const { return serial_; }

    core::Dictionary archiveAsDictionary() const override;
    PrinterRef copy() const override;
    std::string description() const override;
    std::optional<std::string> identifier() const override;
    std::string primaryID() const override { return product_; }
    std::string secondaryID() const override { return serial_; }
    std::string tertiaryID() const override { return manufacturer_; }
    std::optional<std::string> valueForKey(std::string_view key) const override;

    // True exactly when all three fields are empty.
    bool isGeneric() const { return description() == ";;"; }

    std::optional<std::string> model() const override { return product_; }
    std::optional<core::Data> askData(const core::Data& question,
                                      std::string_view as) const override;

  protected:
    SendResult send(const std::filesystem::path& path, std::string_view as, bool refuseUnreadable,
                    const SendProgress& progress) const override;

  private:
    std::string manufacturer_, product_, serial_;
};

// Hash and equality by description, for printer-keyed containers (the USB caches).
struct PrinterHash {
    std::size_t operator()(const Printer& p) const { return p.hash(); }
    std::size_t operator()(const PrinterRef& p) const { return p->hash(); }
};
struct PrinterEqual {
    bool operator()(const Printer& a, const Printer& b) const { return a.isEqual(b); }
    bool operator()(const PrinterRef& a, const PrinterRef& b) const { return a->isEqual(*b); }
};

}  // namespace qor::printers
