// One simulated Quorvan printer: its settings store, which follows the table of NPAP settings
// commands and is kept in a state file across runs; its answers to NPAP packets; and its job
// folder, which receives every PostScript, NPAP, UCF and raw job as it arrived.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SettingsTable.h"

namespace qor::printersim {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The link a job or a question came in through.
enum class Link { USB, AppleTalk };

struct JobRecord {
    std::string file;          // name inside the job folder, e.g. "0003.ps"
    std::optional<Link> link;  // none for a menu page, which the printer made itself
    std::string kind;          // "PostScript", "NPAP", "UCF", "Raw" or "Menu Page"
    Bytes data;
};

class SimulatedPrinter {
  public:
    struct Options {
        std::string product;                          // one of the table's products
        std::filesystem::path stateFile;              // empty: the settings live in memory only
        std::filesystem::path jobFolder;              // empty: jobs are kept in memory only
        std::function<void(const std::string&)> log;  // one line per event
    };

    // Nothing, with the reason, for a product the table lacks, a state file that cannot be
    // read as this product's settings (it is left as it is), or a folder that cannot be made.
    static std::unique_ptr<SimulatedPrinter> make(SettingsTable table, Options options,
                                                  std::string* error);

    const std::string& product() const { return options_.product; }
    // Each setting's current value by its path, as the state file holds them.
    std::map<std::string, std::string> settings() const;
    std::vector<JobRecord> jobs() const;

    // Everything one PAP connection to the entity of the given NBP type carried, up to its
    // end of file. Returns the reply the connection reads (empty for a job).
    Bytes receiveAppleTalk(const std::string& nbpType, ByteView data);

    // USB: one session runs from the claim of the printer's interface to its release.
    void usbClaim();
    // Bytes written to the bulk OUT pipe; the answers to the questions among them wait for
    // the IN pipe.
    void usbWrite(ByteView bytes);
    // A read of the bulk IN pipe: the next waiting answer, or nothing (the read waits).
    std::optional<Bytes> usbRead();
    void usbRelease();

    // Answers one NPAP packet (the printer's part of the table): applies what it asks and
    // returns the reply when the packet's flag asks for one, else nothing.
    std::optional<Bytes> answer(ByteView packet);

  private:
    SimulatedPrinter(SettingsTable table, Options options);
    bool load(std::string* error);
    bool save(std::string* error);
    void log(const std::string& line) const;
    std::optional<Bytes> answerLocked(ByteView packet);
    Bytes reply(std::initializer_list<std::uint8_t> command) const;
    // Keeps a job (or, without a link, a menu page) under the next number.
    void record(std::optional<Link> link, const std::string& kind, const std::string& extension,
                Bytes data);
    void printMenuPage();
    void finishUsbSession();

    const SettingsTable table_;
    const Options options_;
    std::vector<const SettingEntry*> entries_;     // this product's settings
    std::map<std::uint8_t, std::uint8_t> values_;  // setting byte → value byte

    mutable std::recursive_mutex mutex_;
    std::vector<JobRecord> jobs_;
    unsigned nextJob_ = 1;

    struct UsbSession {
        bool open = false;
        Bytes data;
        std::size_t parsed = 0;   // NPAP packets up to here are answered
        std::size_t npapEnd = 0;  // end of the last whole packet
        bool hostRead = false;
        std::vector<Bytes> answers;
    } usb_;
};

const char* linkName(Link link);

// The NPAP packets at the start of the data, whole ones only; `consumed` is where the last
// of them ends.
std::vector<ByteView> splitPackets(ByteView data, std::size_t& consumed);

}  // namespace qor::printersim
