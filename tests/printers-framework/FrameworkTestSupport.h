// Helpers of the framework's tests: a log capture and transports that record their calls.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SystemLog.h"
#include "Transport.h"

namespace qor::test {

// Collects what the framework logs while it lives, in place of syslog.
class LogCapture {
  public:
    LogCapture() {
        // The previous observer is kept and put back by the destructor, so nested captures unwind
        // in reverse order. The lambda captures this, so a capture must stay where it is while
        // installed. Each line reads "ident: message".
        previous_ = core::setSystemLogObserver([this](std::string_view ident, std::string_view m) {
            lines_.push_back(std::string(ident) + ": " + std::string(m));
        });
    }
    ~LogCapture() { core::setSystemLogObserver(std::move(previous_)); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    core::SystemLogObserver previous_;
    std::vector<std::string> lines_;
};

// One call a fake transport received: the operation, the printer's description, and the
// bytes or the path it was given.
struct TransportCall {
    std::string operation;
    std::string printer;
    core::Data data;
    std::string path;
    // Matches the fake's id_, which is transportsMade after its increment, so the first transport
    // made is 1.
    int transport = 0;  // which transport object took it, counted from 1
    // The defaulted comparison covers all five fields, so tests can match whole calls with
    // ElementsAre.
    bool operator==(const TransportCall&) const = default;
};

// What the fakes record, and what they answer.
struct TransportRecord {
    std::vector<TransportCall> calls;
    // transportsMade only grows. transportsAlive drops on each destruction, so 0 means every
    // transport made has been destroyed.
    int transportsMade = 0;
    int transportsAlive = 0;
    core::Data reply;  // the answer to every question
    // Returned by every send of both fakes. Tests set it to a failure to check error reporting.
    printers::SendResult sendResult = printers::SendResult::ok();
    std::vector<printers::USBPrinterRef> usbPrinters;
    std::vector<std::string> zones;
    std::map<std::string, std::vector<printers::AppleTalkPrinterRef>> zonePrinters;
    // Zone used when a lookup gives no zone or "*".
    std::string myZone = "Local";
};

class FakeUSBTransport : public printers::USBTransport {
  public:
    // r_ refers into the record owned by FakeTransports, which must outlive every fake it hands
    // out.
    explicit FakeUSBTransport(TransportRecord& r) : r_(r), id_(++r.transportsMade) {
        ++r_.transportsAlive;
    }
    ~FakeUSBTransport() override { --r_.transportsAlive; }
    // This operation has no printer, so its call records an empty description.
    std::vector<printers::USBPrinterRef> getUSBPrinters() override {
        record("getUSBPrinters", nullptr, {});
        return r_.usbPrinters;
    }
    // The operation strings are exact names that tests compare against. A USB send records the
    // bytes it was given and no path.
    printers::SendResult sendDataAsPostScriptTo(const core::Data& d, const printers::USBPrinter& p,
                                                const printers::SendProgress& = {}) override {
        record("sendData:asPostScriptTo:", &p, d);
        return r_.sendResult;
    }
    printers::SendResult sendDataAsNPAPTo(const core::Data& d, const printers::USBPrinter& p,
                                          const printers::SendProgress& = {}) override {
        record("sendData:asNPAPTo:", &p, d);
        return r_.sendResult;
    }
    printers::SendResult sendDataRawTo(const core::Data& d, const printers::USBPrinter& p,
                                       const printers::SendProgress& = {}) override {
        record("sendData:rawTo:", &p, d);
        return r_.sendResult;
    }
    core::Data NPAPQuery(const core::Data& q, const printers::USBPrinter& p) override {
        record("NPAPQuery:to:", &p, q);
        return r_.reply;
    }

  private:
    void record(std::string op, const printers::Printer* p, core::Data d) {
        r_.calls.push_back({std::move(op), p ? p->description() : "", std::move(d), {}, id_});
    }
    TransportRecord& r_;
    int id_;
};

class FakeAppleTalkTransport : public printers::AppleTalkTransport {
  public:
    explicit FakeAppleTalkTransport(TransportRecord& r) : r_(r), id_(++r.transportsMade) {
        ++r_.transportsAlive;
    }
    ~FakeAppleTalkTransport() override { --r_.transportsAlive; }
    // Zone queries return the record's values and are not recorded as calls.
    std::string getMyZone() override { return r_.myZone; }
    std::vector<std::string> getZones() override { return r_.zones; }
    std::vector<printers::AppleTalkPrinterRef> getATPrintersForZone(
        const std::optional<std::string>& zone) override {
        // Null or "*" means this transport's own zone. A zone with no entry gives an empty list.
        const std::string z = !zone || *zone == "*" ? r_.myZone : *zone;
        auto found = r_.zonePrinters.find(z);
        return found == r_.zonePrinters.end() ? std::vector<printers::AppleTalkPrinterRef>{}
                                              : found->second;
    }
    printers::SendResult ATSendFileAsPostScript(const std::filesystem::path& path,
                                                const printers::AppleTalkPrinter& p,
                                                const printers::SendProgress& = {}) override {
        return sent("ATSendFileAsPostScript", p, path);
    }
    printers::SendResult ATSendFileAsNPAP(const std::filesystem::path& path,
                                          const printers::AppleTalkPrinter& p,
                                          const printers::SendProgress& = {}) override {
        return sent("ATSendFileAsNPAP", p, path);
    }
    printers::SendResult ATSendFileAsUCF(const std::filesystem::path& path,
                                         const printers::AppleTalkPrinter& p,
                                         const printers::SendProgress& = {}) override {
        return sent("ATSendFileAsUCF", p, path);
    }
    core::Data ATNPAPQuery(const core::Data& q, const printers::AppleTalkPrinter& p) override {
        r_.calls.push_back({"ATNPAPQuery", p.description(), q, {}, id_});
        return r_.reply;
    }

  private:
    printers::SendResult sent(std::string op, const printers::Printer& p,
                              const std::filesystem::path& path) {
        // AppleTalk sends record the path and empty data, since this transport is handed the file
        // rather than its bytes.
        r_.calls.push_back({std::move(op), p.description(), {}, path.string(), id_});
        return r_.sendResult;
    }
    TransportRecord& r_;
    int id_;
};

// Puts both fakes in place of the built-in transports while it lives.
class FakeTransports {
  public:
    FakeTransports() {
        // Both factories capture this and build fakes bound to record, so the object must stay put
        // and outlive what they make. The previous factories are kept for the destructor to
        // reinstate.
        previousUSB_ = printers::setUSBTransportFactory(
            [this] { return std::make_unique<FakeUSBTransport>(record); });
        previousAT_ = printers::setAppleTalkTransportFactory(
            [this] { return std::make_unique<FakeAppleTalkTransport>(record); });
    }
    ~FakeTransports() {
        printers::setUSBTransportFactory(std::move(previousUSB_));
        printers::setAppleTalkTransportFactory(std::move(previousAT_));
    }
    // Public so tests can set answers beforehand and read calls and counts afterwards.
    TransportRecord record;

  private:
    printers::USBTransportFactory previousUSB_;
    printers::AppleTalkTransportFactory previousAT_;
};

}  // namespace qor::test
