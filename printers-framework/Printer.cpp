// Printers: identities, archive dictionaries, and the operations that hand their work to a
// transport chosen by the printer's kind and the send mode.
#include "Printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "FrameworkLog.h"
#include "Npap.h"
#include "Transport.h"

namespace qor::printers {

namespace {

// A file sent over USB is held in memory whole, and a PostScript send makes a quoted copy.
constexpr off_t kMaxSendFileSize = off_t{256} << 20;

// The class names written under PClassNameKey in archives and matched when archives are read back.
constexpr std::string_view kAppleTalkPrinterClass = "AppleTalkPrinter";
constexpr std::string_view kUSBPrinterClass = "USBPrinter";

// A missing entry reads as an empty string.
std::string textEntry(const core::Dictionary& dictionary, std::string_view key) {
    const std::string* text = dictionary.findString(key);
    return text ? *text : std::string();
}

// Owns one descriptor and closes it when destroyed. A moved-from closer holds -1, so only one
// owner closes it. Move assignment is deleted, so ownership only passes by construction.
struct FdCloser {
    explicit FdCloser(int descriptor) : fd(descriptor) {}
    FdCloser(FdCloser&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    FdCloser& operator=(FdCloser&&) = delete;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// Opens a file to send: a regular file, or nothing with the reason. Not blocking on open
// keeps a FIFO from holding the caller up; it is refused as not a regular file.
std::optional<FdCloser> openSendFile(const std::filesystem::path& path, std::string& error) {
    // The closer owns the descriptor from here on, so every early return closes it.
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path.string() + " is not a regular file";
        return std::nullopt;
    }
    // Takes the descriptor out of the local closer, leaving it at -1, and builds it into the
    // returned closer in place, so the descriptor is closed once.
    return std::optional<FdCloser>(std::in_place, std::exchange(file.fd, -1));
}

// Reads a file to send whole: a regular file of at most kMaxSendFileSize bytes.
std::optional<core::Data> readSendFile(const std::filesystem::path& path, std::string& error) {
    std::optional<FdCloser> file = openSendFile(path, error);
    if (!file) return std::nullopt;
    core::Data bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file->fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than failing the send.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        // The limit is checked before appending, so the buffer never grows past kMaxSendFileSize.
        // A file one byte over fails at the chunk that crosses the limit, with "larger than 256
        // MiB".
        if (bytes.size() + static_cast<std::size_t>(n) >
            static_cast<std::size_t>(kMaxSendFileSize)) {
            error = path.string() + " is larger than " + std::to_string(kMaxSendFileSize >> 20) +
                    " MiB";
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace

// --- Progress ---

SendProgress throttledProgress(SendProgress progress, std::chrono::steady_clock::duration interval,
                               std::function<std::chrono::steady_clock::time_point()> now) {
    // An empty callback stays empty, so callers can still test whether progress is wanted.
    if (!progress) return {};
    // last lives inside the mutable lambda, so each wrapper throttles on its own. It starts empty,
    // so the first report always passes.
    return [progress = std::move(progress), interval, now = std::move(now),
            last = std::optional<std::chrono::steady_clock::time_point>()](
               std::uint64_t sent, std::uint64_t total) mutable {
        const auto at = now();
        // A report is dropped only when it is not final and comes within interval of the last
        // report passed; a report with sent >= total always goes through. With 100 ms, reports at
        // 0, 40 and 120 ms pass at 0 and 120 and drop at 40.
        if (sent < total && last && at - *last < interval) return;
        // Only reports that pass move last, so dropped reports do not push the next one further
        // out.
        last = at;
        progress(sent, total);
    };
}

// --- Printer ---

PrinterRef Printer::printerWithDictionary(const core::Dictionary& dictionary) {
    // Dispatches on the archived class name; a missing name or any other name gives null.
    const std::string* className = dictionary.findString(PClassNameKey);
    if (!className) return nullptr;
    if (*className == kAppleTalkPrinterClass)
        return AppleTalkPrinter::printerWithDictionary(dictionary);
    if (*className == kUSBPrinterClass) return USBPrinter::printerWithDictionary(dictionary);
    return nullptr;
}

// The base adds no entries; each kind starts from this and adds its class name and fields.
core::Dictionary Printer::archiveAsDictionary() const {
    // Every printer that can exist is one of the two kinds, which name themselves.
    return {};
}

std::optional<std::string> Printer::identifier() const {
    frameworkLog("Error: Printer->identifier not overridden by subclass");
    return std::nullopt;
}

// Hashes description(), so printers with equal descriptions hash alike.
std::uint32_t Printer::hash() const {
    // FNV-1a: stable from run to run, so logs and tests can rely on it.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : description()) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// Answers the keys every printer shares; unknown keys give nothing. Each kind checks its own keys
// first and falls back here.
std::optional<std::string> Printer::valueForKey(std::string_view key) const {
    if (key == "description") return description();
    if (key == "identifier") return identifier();
    if (key == "primaryID") return primaryID();
    if (key == "secondaryID") return secondaryID();
    if (key == "tertiaryID") return tertiaryID();
    if (key == "model") return model();
    return std::nullopt;
}

std::optional<std::string> Printer::model() const {
    frameworkLog("Error: Printer->model not overridden by subclass");
    return std::nullopt;
}

// Does not refuse an unreadable file and reports no progress, so the send goes ahead however the
// kind handles a bad file.
void Printer::sendFile(const std::filesystem::path& path, std::string_view as) const {
    // The transports and the kinds log their own failures; the caller is told nothing.
    (void)send(path, as, /*refuseUnreadable=*/false, {});
}

// Refuses unreadable files and throttles progress to kProgressInterval.
SendResult Printer::trySendFile(const std::filesystem::path& path, std::string_view as,
                                const SendProgress& progress) const {
    return send(path, as, /*refuseUnreadable=*/true,
                throttledProgress(progress, kProgressInterval));
}

SendResult Printer::send(const std::filesystem::path&, std::string_view, bool,
                         const SendProgress&) const {
    frameworkLog("Error: Printer->sendFile:path: not overridden by subclass");
    return SendResult::failed("this printer cannot send");
}

std::optional<core::Data> Printer::askData(const core::Data&, std::string_view) const {
    frameworkLog("Error: Printer->askData:as: not overridden by subclass");
    return std::nullopt;
}

// --- AppleTalkPrinter ---

AppleTalkPrinterRef AppleTalkPrinter::printerWithDictionary(const core::Dictionary& dictionary) {
    // Missing entries become empty text, so a partial archive still makes a printer.
    return make(textEntry(dictionary, ATNameKey), textEntry(dictionary, ATTypeKey),
                textEntry(dictionary, ATZoneKey));
}

// The keys set here go on top of whatever the base added.
core::Dictionary AppleTalkPrinter::archiveAsDictionary() const {
    core::Dictionary archive = Printer::archiveAsDictionary();
    archive.set(std::string(PClassNameKey), std::string(kAppleTalkPrinterClass));
    archive.set(std::string(ATNameKey), name_);
    archive.set(std::string(ATTypeKey), type_);
    archive.set(std::string(ATZoneKey), zone_);
    return archive;
}

PrinterRef AppleTalkPrinter::copy() const {
    return make(name_, type_, zone_);
}

// The name:type@zone form that discovery sorts by and the not-found message uses.
std::string AppleTalkPrinter::description() const {
    return name_ + ":" + type_ + "@" + zone_;
}

// Leaves out the type, so the same name and zone under another type gives the same identifier.
std::optional<std::string> AppleTalkPrinter::identifier() const {
    return name_ + "@" + zone_;
}

std::optional<std::string> AppleTalkPrinter::valueForKey(std::string_view key) const {
    if (key == "name") return name_;
    if (key == "type") return type_;
    if (key == "zone") return zone_;
    if (key == "kind") return std::string("AppleTalk");
    return Printer::valueForKey(key);
}

// Compares descriptions byte by byte after tolower on each unsigned byte; a description that is a
// prefix of the other comes first.
std::weak_ordering AppleTalkPrinter::caseInsensitiveCompare(const AppleTalkPrinter& other) const {
    const std::string a = description(), b = other.description();
    return std::lexicographical_compare_three_way(
        a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return std::weak_order(std::tolower(x), std::tolower(y));
        });
}

// Asks the product-name question over NPAP. No answer gives empty text, and an error reply becomes
// the model text as it is. Any other reply gives the name from offset 40.
std::optional<std::string> AppleTalkPrinter::model() const {
    const std::optional<core::Data> reply = askData(npap::productNameQuestionData(), kSendModeNPAP);
    if (!reply) return std::string();
    if (npap::isErrorReply(*reply)) return std::string(reply->begin(), reply->end());
    return npap::productNameFromReply(*reply);
}

// The send mode picks the transport call: NPAP, UCF, and every other mode as PostScript.
SendResult AppleTalkPrinter::send(const std::filesystem::path& path, std::string_view as,
                                  bool refuseUnreadable, const SendProgress& progress) const {
    if (refuseUnreadable) {
        // The transport reads the file itself and would send an unreadable one as empty.
        std::string error;
        // Only checks that the file opens and is regular. The descriptor is closed at once, and
        // the transport opens the file again.
        if (!openSendFile(path, error)) return SendResult::failed(error);
    }
    // A transport is made for each send; none means the build has no AppleTalk transport.
    auto transport = makeAppleTalkTransport();
    if (!transport) {
        frameworkLog("AppleTalk transport not available");
        return SendResult::failed("the AppleTalk transport is not built");
    }
    if (as == kSendModeNPAP) return transport->ATSendFileAsNPAP(path, *this, progress);
    if (as == kSendModeUCF) return transport->ATSendFileAsUCF(path, *this, progress);
    return transport->ATSendFileAsPostScript(path, *this, progress);
}

std::optional<core::Data> AppleTalkPrinter::askData(const core::Data& question,
                                                    std::string_view as) const {
    // Only NPAP questions go over AppleTalk; any other mode gives no answer.
    if (as != kSendModeNPAP) return std::nullopt;
    auto transport = makeAppleTalkTransport();
    // A missing transport answers with an error reply, which isErrorReply recognises, rather than
    // with nothing.
    if (!transport) return npap::errorReply(npap::kErrorNoAppleTalkTransport);
    return transport->ATNPAPQuery(question, *this);
}

// --- USBPrinter ---

USBPrinterRef USBPrinter::printerWithDictionary(const core::Dictionary& dictionary) {
    // Missing entries become empty text.
    return make(textEntry(dictionary, USBManufacturerKey), textEntry(dictionary, USBProductKey),
                textEntry(dictionary, USBSerialKey));
}

core::Dictionary USBPrinter::archiveAsDictionary() const {
    core::Dictionary archive = Printer::archiveAsDictionary();
    archive.set(std::string(PClassNameKey), std::string(kUSBPrinterClass));
    archive.set(std::string(USBManufacturerKey), manufacturer_);
    archive.set(std::string(USBProductKey), product_);
    archive.set(std::string(USBSerialKey), serial_);
    return archive;
}

PrinterRef USBPrinter::copy() const {
    return make(manufacturer_, product_, serial_);
}

// The three fields joined with ";".
std::string USBPrinter::description() const {
    return manufacturer_ + ";" + product_ + ";" + serial_;
}

std::optional<std::string> USBPrinter::identifier() const {
    // Leaves out the manufacturer.
    return product_ + ";" + serial_;
}

std::optional<std::string> USBPrinter::valueForKey(std::string_view key) const {
    if (key == "manufacturer") return manufacturer_;
    if (key == "product") return product_;
    if (key == "serial") return serial_;
    if (key == "kind") return std::string("USB");
    return Printer::valueForKey(key);
}

// Reads the whole file first. An unreadable or oversized file is logged; when refusal is asked
// for, the send fails before any transport is made, and otherwise the file goes out as empty data.
SendResult USBPrinter::send(const std::filesystem::path& path, std::string_view as,
                            bool refuseUnreadable, const SendProgress& progress) const {
    std::string error;
    std::optional<core::Data> bytes = readSendFile(path, error);
    if (!bytes) {
        frameworkLog(error);
        if (refuseUnreadable) return SendResult::failed(error);
        bytes.emplace();  // sent as empty data
    }
    auto transport = makeUSBTransport();
    if (!transport) {
        frameworkLog("USB transport not available");
        return SendResult::failed("the USB transport is not built");
    }
    // NPAP and PostScript have their own calls; every other mode, UCF included, is sent raw.
    if (as == kSendModeNPAP) return transport->sendDataAsNPAPTo(*bytes, *this, progress);
    if (as == kSendModePostScript)
        return transport->sendDataAsPostScriptTo(*bytes, *this, progress);
    return transport->sendDataRawTo(*bytes, *this, progress);
}

// The mode is ignored, and every question goes to the USB NPAP query.
std::optional<core::Data> USBPrinter::askData(const core::Data& question, std::string_view) const {
    auto transport = makeUSBTransport();
    if (!transport) return npap::errorReply(npap::kErrorNoUSBTransport);
    return transport->NPAPQuery(question, *this);
}

}  // namespace qor::printers
