// The AppleTalk transport over the AppleTalk library.
#include "CocoaAppleTalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "FrameworkLog.h"
#include "Npap.h"

namespace qor::printers {

using namespace appletalk;

namespace {

// Guards theCalls against a concurrent setAppleTalkCalls; calls() and setAppleTalkCalls take this
// lock and nothing else does.
std::mutex callsMutex;
// The set every operation goes through. It is default-made, so it holds the library's functions
// until setAppleTalkCalls replaces them.
AppleTalkCalls theCalls;

// Returns a copy taken under the lock. An operation that keeps the returned copy uses one set for
// all its calls through it, even if the set is replaced partway through.
AppleTalkCalls calls() {
    std::lock_guard lock(callsMutex);
    return theCalls;
}

// Logs a failed library call with the library's text for the status next to the number.
void logFailure(std::string_view label, int status) {
    logStatus(label, at_error_string(status), status);
}

// Orders by bytes after tolower on each unsigned byte, so "appletalk" and "AppleTalk" compare
// equal and neither comes first; the zone list is sorted with it.
bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

// Sends one block after the other and ends with an empty end-of-file write. `next` fills the
// buffer with the next block and gives its length; the block shorter than BLOCKSIZE (empty
// when the stream is a multiple of it) is the last. A failed write is logged under `label`
// and ends the loop: no end-of-file write follows it. After each block the printer took, the
// progress is told the bytes sent of the `total` expected (more, if the stream outgrew it).
int blockLoop(const AppleTalkCalls& at, int conn, const std::function<size_t(uint8_t*)>& next,
              std::string_view label, uint64_t total = 0, const SendProgress& progress = {}) {
    // One block buffer, reused for every write; next fills at most BLOCKSIZE bytes into it.
    uint8_t block[BLOCKSIZE];
    uint64_t sent = 0;
    for (;;) {
        const size_t n = next(block);
        // Empty blocks are written too. A 1024-byte stream writes 512, 512 and then an empty block
        // before the end-of-file write.
        if (const int status = at.pap_write(conn, block, static_cast<int>(n), 0, 0); status != 0) {
            logFailure(label, status);
            return status;
        }
        sent += n;
        // Reports are made only for blocks that carried bytes. The total is raised to sent when
        // the stream is longer than expected: with total 1000, the reports are (512, 1000) and
        // then (1024, 1024), so sent never exceeds total.
        if (progress && n > 0) progress(sent, std::max(sent, total));
        // A short block is the last one; a full block means next may have more.
        if (n < BLOCKSIZE) break;
    }
    // A stream that came out shorter than expected ends its reports at what it was.
    if (progress && sent > 0 && sent < total) progress(sent, sent);
    // The end-of-file write carries no data, and its failure is returned just like a failed block.
    if (const int status = at.pap_write(conn, nullptr, 0, 1, 1); status != 0) {
        logFailure(label, status);
        return status;
    }
    return 0;
}

// Adapts an in-memory buffer to the block loop. The lambda hands out consecutive BLOCKSIZE slices,
// and data.size() is the expected total. For example, 1300 bytes go out as 512, 512 and 276, and
// the short block ends the stream.
int blockLoop(const AppleTalkCalls& at, int conn, const core::Data& data, std::string_view label,
              const SendProgress& progress = {}) {
    // The lambda captures this by reference and advances it; it starts at the buffer's first byte.
    size_t pos = 0;
    return blockLoop(
        at, conn,
        [&](uint8_t* block) {
            // pos never passes data.size(), so the subtraction cannot wrap. Once everything has
            // been handed out, n is 0 and the empty block ends the stream.
            const size_t n = std::min<size_t>(BLOCKSIZE, data.size() - pos);
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(pos), n, block);
            pos += n;
            return n;
        },
        label, data.size(), progress);
}

// pap_open is called only when the lookup found something (found > 0); otherwise the connection is
// -1. Any negative connection is logged with status 1 rather than a library status.
int openLogged(const AppleTalkCalls& at, int found, const at_nbptuple& tuple) {
    const int conn = found > 0 ? at.pap_open(&tuple) : -1;
    if (conn < 0) logFailure("pap_open", 1);
    return conn;
}

// Closes the connection whatever happened. A failed close is logged but never changes the result.
// An open failure outranks a write failure, which outranks success.
SendResult closeLogged(const AppleTalkCalls& at, int conn, int writeStatus) {
    const int status = at.pap_close(conn);
    if (status != 0) logFailure("pap_close", status);
    if (conn < 0) return SendResult::failed("pap_open failed");
    if (writeStatus != 0)
        return SendResult::failed("pap_write failed: the printer stopped taking data");
    return SendResult::ok();
}

// What a send reports when the lookup found nothing (after going on as the log wants).
SendResult notFound(const AppleTalkPrinter& printer, std::string_view type) {
    // Names the printer as name:type@zone, using the type that was looked up, which may differ
    // from printer.type().
    return SendResult::failed("no AppleTalk printer " + printer.name() + ":" + std::string(type) +
                              "@" + printer.zone());
}

// A file sent whole is held in memory: a regular file of at most this size. One that cannot
// be read counts as empty.
constexpr off_t kMaxWholeFile = off_t{256} << 20;

// Returns the bytes read. The result is empty when the open fails or the path is not a regular
// file no larger than kMaxWholeFile, and short when a read fails partway. O_NONBLOCK stops the
// open from waiting on a FIFO, and S_ISREG then drops the FIFO.
core::Data readWhole(const std::filesystem::path& path) {
    core::Data bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0) return bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxWholeFile) {
        // Sized from fstat up front and then cut to what read actually delivered, so a file that
        // shrank meanwhile yields only its remaining bytes.
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // Zero means end of file and a negative value means an error, EINTR included; either
            // one stops the loop and keeps what was read so far.
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

// Builds the whole payload in memory and looks up the printer under the print-server type, not
// printer.type(). The send runs even when nothing was found, so the open failure gets logged. The
// not-found message then replaces the result.
SendResult sendFileToType(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                          bool withPreamble, const SendProgress& progress) {
    // NPAP sends begin with the preamble; UCF sends carry the file alone.
    core::Data data = withPreamble ? npap::preambleData() : core::Data{};
    const core::Data file = readWhole(path);
    data.insert(data.end(), file.begin(), file.end());
    at_nbptuple tuple;
    const int found = getNBPTupleWithFixedType(printer, kPrintServerType, &tuple);
    const SendResult result = SendDataToTuple(data, found > 0 ? &tuple : nullptr, progress);
    return found > 0 ? result : notFound(printer, kPrintServerType);
}

// Passes each call to the free function of the same name, which fetches the current calls itself;
// the object holds no state.
class CocoaAppleTalkTransport final : public AppleTalkTransport {
  public:
    std::string getMyZone() override { return printers::getMyZone(); }
    std::vector<std::string> getZones() override { return printers::getZones(); }
    std::vector<AppleTalkPrinterRef> getATPrintersForZone(
        const std::optional<std::string>& zone) override {
        return printers::getATPrintersForZone(zone);
    }
    SendResult ATSendFileAsPostScript(const std::filesystem::path& path,
                                      const AppleTalkPrinter& printer,
                                      const SendProgress& progress = {}) override {
        return printers::ATSendFileAsPostScript(path, printer, progress);
    }
    SendResult ATSendFileAsNPAP(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                                const SendProgress& progress = {}) override {
        return printers::ATSendFileAsNPAP(path, printer, progress);
    }
    SendResult ATSendFileAsUCF(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                               const SendProgress& progress = {}) override {
        return printers::ATSendFileAsUCF(path, printer, progress);
    }
    core::Data ATNPAPQuery(const core::Data& question, const AppleTalkPrinter& printer) override {
        return printers::ATNPAPQuery(question, printer);
    }
};

}  // namespace

// Swaps the set under the same lock that calls() takes. An operation that already holds its copy
// keeps the old functions.
AppleTalkCalls setAppleTalkCalls(AppleTalkCalls replacement) {
    std::lock_guard lock(callsMutex);
    return std::exchange(theCalls, std::move(replacement));
}

std::unique_ptr<AppleTalkTransport> makeSystemAppleTalkTransport() {
    return std::make_unique<CocoaAppleTalkTransport>();
}

std::string getMyZone() {
    at_nvestr zone;
    // -1 from the library gives an empty zone name.
    if (calls().zip_getmyzone(nullptr, &zone) == -1) return {};
    return textFromName(zone);
}

std::vector<std::string> getZones() {
    const AppleTalkCalls at = calls();
    std::vector<std::string> zones;
    // Starts at 1, and zip_getzonelist updates it through the pointer. The loop stops when it
    // reaches 0 or after ATP_BUFFS requests.
    int context = 1;
    for (int i = 0; i < ATP_BUFFS && context != 0; ++i) {
        uint8_t buffer[kZoneListBufferSize];
        const int count = at.zip_getzonelist(nullptr, &context, buffer, kZoneListBufferSize);
        // If the first request fails, the result is no zones. If a later one fails, the zones
        // already gathered are kept and sorted.
        if (count == -1) {
            if (zones.empty()) return zones;
            break;
        }
        // Each name is a length byte and that many bytes; none may run past the buffer.
        size_t pos = 0;
        for (int n = 0; n < count && pos < sizeof buffer; ++n) {
            at_nvestr name;
            // Names longer than NBP_NVE_STR_SIZE are cut to that length, but pos still skips the
            // full stated length, so the next name starts in the right place.
            name.len = std::min<uint8_t>(buffer[pos], NBP_NVE_STR_SIZE);
            // A name must fit inside the buffer. In the 579-byte buffer, a name at pos 570 stating
            // length 10 needs 570 + 1 + 10 = 581 bytes, which is past the end, so that name and
            // the rest of the buffer are dropped.
            if (pos + 1 + buffer[pos] > sizeof buffer) break;
            std::copy_n(buffer + pos + 1, name.len, name.str);
            zones.push_back(textFromName(name));
            pos += 1 + buffer[pos];
        }
    }
    // Sorted across all requests, ignoring case.
    std::sort(zones.begin(), zones.end(), lessIgnoringCase);
    return zones;
}

// "=" asks for every object name under the print-server type. A missing zone or "*" is replaced by
// this machine's zone when zip_getmyzone succeeds; otherwise "*" is passed as it is.
std::vector<AppleTalkPrinterRef> getATPrintersForZone(const std::optional<std::string>& zone) {
    const AppleTalkCalls at = calls();
    at_entity entity;
    entity.object = nameFromText("=");
    entity.type = nameFromText(kPrintServerType);
    entity.zone = nameFromText(zone.value_or("*"));
    if (!zone || *zone == "*") {
        at_nvestr mine;
        if (at.zip_getmyzone(nullptr, &mine) != -1) entity.zone = mine;
    }
    // Room for NTUPLES answers.
    std::vector<at_nbptuple> tuples(NTUPLES);
    const int found = at.nbp_lookup(&entity, tuples.data(), NTUPLES, &kDiscoveryRetry);
    std::vector<AppleTalkPrinterRef> printers;
    // Bounded by both found and NTUPLES, so a count larger than the room never reads past the
    // vector; a negative count adds no printers.
    for (int i = 0; i < std::min(found, NTUPLES); ++i) {
        const at_entity& e = tuples[static_cast<size_t>(i)].enu_entity;
        printers.push_back(AppleTalkPrinter::make(textFromName(e.object), textFromName(e.type),
                                                  textFromName(e.zone)));
    }
    // Sorted by name:type@zone, ignoring case.
    std::sort(printers.begin(), printers.end(),
              [](const auto& a, const auto& b) { return a->caseInsensitiveCompare(*b) < 0; });
    return printers;
}

// An exact lookup for this one printer under the given type. It asks for at most one tuple and
// retries harder, with kPrinterRetry.
int getNBPTupleWithFixedType(const AppleTalkPrinter& printer, std::string_view type,
                             at_nbptuple* tuple) {
    at_entity entity;
    entity.object = nameFromText(printer.name());
    entity.type = nameFromText(type);
    entity.zone = nameFromText(printer.zone());
    return calls().nbp_lookup(&entity, tuple, 1, &kPrinterRetry);
}

// Uses the printer's own type, unlike the file sends, which fix the type.
int getNBPTuple(const AppleTalkPrinter& printer, at_nbptuple* tuple) {
    return getNBPTupleWithFixedType(printer, printer.type(), tuple);
}

// Open, write and close always run in that order on one copy of the calls, and closeLogged decides
// the result.
SendResult SendDataToTuple(const core::Data& data, const at_nbptuple* tuple,
                           const SendProgress& progress) {
    const AppleTalkCalls at = calls();
    // When there is no tuple, an empty one fills the argument; openLogged uses it only when found
    // is above 0.
    const int conn = openLogged(at, tuple ? 1 : 0, tuple ? *tuple : at_nbptuple{});
    const int status = blockLoop(at, conn, data, "WritePipe failed", progress);
    return closeLogged(at, conn, status);
}

SendResult ATSendFileAsNPAP(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                            const SendProgress& progress) {
    // NPAP sends the preamble and then the file to the print-server entity.
    return sendFileToType(path, printer, true, progress);
}

SendResult ATSendFileAsUCF(const std::filesystem::path& path, const AppleTalkPrinter& printer,
                           const SendProgress& progress) {
    // UCF sends the file alone to the same print-server entity.
    return sendFileToType(path, printer, false, progress);
}

// Streams the file from disk one block at a time instead of holding it in memory, and looks the
// printer up under the LaserWriter type.
SendResult ATSendFileAsPostScript(const std::filesystem::path& path,
                                  const AppleTalkPrinter& printer, const SendProgress& progress) {
    frameworkLog("ATSendFileAsPostScript");
    const AppleTalkCalls at = calls();
    at_nbptuple tuple;
    const int found = getNBPTupleWithFixedType(printer, kLaserWriterType, &tuple);
    // Opened before the file is checked, so a printer that was not found still goes through open,
    // the write loop and close.
    const int conn = openLogged(at, found, tuple);
    // Streamed in pieces of one block; a file that cannot be read sends nothing but the end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    // Only a file that opened, stat'ed and is regular is read. Otherwise the lambda returns 0 at
    // once, and only the empty block and the end-of-file write go out.
    const bool readable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int status = blockLoop(
        at, conn,
        [&](uint8_t* block) {
            size_t got = 0;
            // Fills the block completely when it can, because a short block would end the stream.
            // A short read from the file does not end it: reads of 300 and then 212 make one
            // 512-byte block.
            while (readable && got < BLOCKSIZE) {
                const ssize_t n = ::read(fd, block + got, BLOCKSIZE - got);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            return got;
        },
        "pap_write", readable ? static_cast<uint64_t>(info.st_size) : 0, progress);
    if (fd >= 0) ::close(fd);
    const SendResult result = closeLogged(at, conn, status);
    return found > 0 ? result : notFound(printer, kLaserWriterType);
}

// Looks the printer up under printer.type(), unlike the sends. An open failure returns a made-up
// error reply rather than an empty one.
core::Data ATNPAPQuery(const core::Data& question, const AppleTalkPrinter& printer) {
    const AppleTalkCalls at = calls();
    at_nbptuple tuple;
    const int found = getNBPTuple(printer, &tuple);
    const int conn = found > 0 ? at.pap_open(&tuple) : -1;
    if (conn < 0) {
        logFailure("pap_open", 1);
        return npap::errorReply(npap::kErrorOpeningAppleTalkConnection);
    }
    // The question goes out as it is: no preamble over AppleTalk. A failed write still reads.
    blockLoop(at, conn, question, "pap_write");
    uint8_t reply[BLOCKSIZE];
    // A single read into one block, so at most BLOCKSIZE bytes of the reply are returned.
    const int got = at.pap_read(conn, reply, BLOCKSIZE);
    // Closed before the reply is built; a failed close is logged and does not change the reply.
    if (const int status = at.pap_close(conn); status != 0) logFailure("pap_close", status);
    // A failed read gives a negative count, never a length: the reply is then empty.
    return got > 0 ? core::Data(reply, reply + std::min(got, BLOCKSIZE)) : core::Data{};
}

}  // namespace qor::printers
