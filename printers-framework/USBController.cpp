// The USB transport: discovery and naming of printer-class interfaces, and the write-and-read
// exchange behind every send and question.
#include "USBController.h"

#include <algorithm>
#include <cstring>

#include "FrameworkLog.h"
#include "Npap.h"
#include "USBDeviceID.h"

namespace qor::printers {

namespace {

// The interface class and subclass that findInterfacesMatching requires; any protocol value is
// accepted.
constexpr std::uint8_t kPrinterClass = 7;
constexpr std::uint8_t kPrinterSubClass = 1;

constexpr std::uint8_t kGetDescriptor = 6;
constexpr std::uint8_t kDescriptorDevice = 1;
constexpr std::uint8_t kDescriptorString = 3;
// The device descriptor is read whole into this many bytes; the string indices at offsets 14 to 16
// lie inside it.
constexpr std::size_t kDeviceDescriptorSize = 18;
// Holds the first device ID read and any string descriptor. A string descriptor's length is one
// byte, so it is at most 255 bytes and fits.
constexpr std::size_t kDescriptorBufferSize = 256;
constexpr std::uint8_t kGetDeviceIDRequestType = 0xA1;
constexpr std::uint8_t kGetDeviceID = 0;

// Offsets of the string indices in the device descriptor.
constexpr std::size_t kManufacturerIndexOffset = 14;
constexpr std::size_t kProductIndexOffset = 15;
constexpr std::size_t kSerialIndexOffset = 16;

// A failed test without a status of its own is logged with this one.
constexpr usb::Status kNoStatus = 1;

// Logs the label with the status's text and its number.
void logUSBStatus(std::string_view label, usb::Status status) {
    logStatus(label, usb::statusText(status), status);
}

// A null target is ignored, so error texts can be appended whether or not the caller asked for a
// reply.
void append(core::Data* to, std::string_view text) {
    if (to) to->insert(to->end(), text.begin(), text.end());
}

// TBCP: each of these bytes goes out as 0x01 followed by the byte XOR 0x40.
constexpr std::array<bool, 256> kQuotedBytes = [] {
    std::array<bool, 256> quoted{};
    for (std::uint8_t b : {0x01, 0x03, 0x04, 0x05, 0x11, 0x13, 0x14, 0x1B, 0x1C}) quoted[b] = true;
    return quoted;
}();

// The caches are a few entries long; keys compare by printer equality.
template <typename Cache>
auto findEntry(Cache& cache, const Printer& printer) {
    // A linear search that returns the first entry whose key equals the printer, or end(). Both
    // caches hold at most one entry per equal printer, because each insert looks it up first.
    return std::find_if(cache.begin(), cache.end(),
                        [&](const auto& entry) { return entry.first->isEqual(printer); });
}

}  // namespace

IOUSBInterfaceInterfaceObj::~IOUSBInterfaceInterfaceObj() {
    if (!_interface) return;
    // A scan that only listed printers never opened them, so this logs then.
    if (usb::Status status = _interface->close(); status != usb::kSuccess)
        logUSBStatus("Problem closing interface", status);
}

void IOUSBInterfaceInterfaceObj::setInterface(std::unique_ptr<usb::Interface> interface) {
    _interface = std::move(interface);
}

USBController::USBController(std::shared_ptr<usb::Bus> bus, usb::Status usbStatus)
    : bus_(std::move(bus)), usbStatus_(usbStatus) {}

USBController::~USBController() = default;

// ---- Discovery ----

std::vector<USBPrinterRef> USBController::getUSBPrinters() {
    // Scans, then lists every key in the cache. Nothing in this class removes entries, so printers
    // found by earlier scans stay listed.
    findInterfacesMatching(USBPrinter());
    std::vector<USBPrinterRef> printers;
    for (const auto& entry : interfaceCache) printers.push_back(entry.first);
    return printers;
}

usb::Interface* USBController::interfaceForPrinter(const USBPrinter& printer) {
    // A cache hit answers without touching the bus. Only a miss scans, filtered to this printer,
    // and then looks again.
    if (usb::Interface* found = cachedInterface(printer)) return found;
    if (findInterfacesMatching(printer) != usb::kSuccess) return nullptr;
    return cachedInterface(printer);
}

usb::Interface* USBController::cachedInterface(const USBPrinter& printer) const {
    auto found = findEntry(interfaceCache, printer);
    return found == interfaceCache.end() ? nullptr : found->second->interface();
}

usb::Status USBController::findInterfacesMatching(const USBPrinter& printer) {
    if (!bus_) {
        // With no bus, the status kept from construction is reported, or kErrorIO when that status
        // was success, so this path never reports success.
        const usb::Status status = usbStatus_ != usb::kSuccess ? usbStatus_ : usb::kErrorIO;
        logUSBStatus("find_printer IOMasterPort", status);
        return status;
    }
    std::vector<std::unique_ptr<usb::Interface>> interfaces;
    // Interfaces that are not moved into the cache below are destroyed with this vector when the
    // function returns.
    usb::Status status = bus_->interfaces(interfaces);
    if (status != usb::kSuccess) {
        logUSBStatus("find_printer  IOServiceGetMatchingServices", status);
        return status;
    }
    const bool lookingForAny = printer.isGeneric();
    for (auto& interface : interfaces) {
        // Class, subclass and protocol come from the descriptors read at enumeration, so only
        // printers are opened. The protocol (unidirectional, bidirectional, 1284.4) does not
        // matter.
        const usb::InterfaceDescription& d = interface->description();
        if (d.interfaceClass != kPrinterClass || d.interfaceSubClass != kPrinterSubClass) continue;
        // A failed open is logged and the interface is skipped. Its status stays the scan's result
        // unless a later open overwrites it.
        status = interface->openDevice();
        if (status != usb::kSuccess) {
            logUSBStatus("find_printer IOCreatePlugInInterfaceForService", status);
            continue;
        }
        USBPrinterRef made = makePrinterFromInterface(*interface);
        // A generic filter keeps every printer-class interface; otherwise only an interface naming
        // an equal printer is kept.
        if (!lookingForAny && !made->isEqual(printer)) continue;
        auto holder = std::make_unique<IOUSBInterfaceInterfaceObj>(std::move(interface));
        // Looked up by the printer made from the descriptors, so a rescan replaces an equal
        // printer's holder, and the old holder's destructor then closes its interface.
        auto existing = findEntry(interfaceCache, *made);
        if (existing != interfaceCache.end())
            existing->second = std::move(holder);
        else
            interfaceCache.emplace_back(std::move(made), std::move(holder));
    }
    // The status of the last openDevice attempt, or the listing's success when no printer-class
    // interface was found.
    return status;
}

USBPrinterRef USBController::makePrinterFromInterface(usb::Interface& interface) {
    std::string manufacturer, product, serial;
    std::array<std::uint8_t, kDeviceDescriptorSize> device{};
    std::size_t length = device.size();
    // When the device descriptor cannot be read, the printer gets three empty fields and no string
    // or device ID is asked for.
    if (getDescriptorForInterface(interface, kDescriptorDevice, 0, device, length) != usb::kSuccess)
        return USBPrinter::make({}, {}, {});
    // Indices the device did not send are taken as "no such string".
    auto index = [&](std::size_t offset) { return offset < length ? device[offset] : 0; };

    // A string counts only when more than its 2 header bytes arrived; index 0 or a failed read
    // leaves the field empty.
    auto readString = [&](std::uint8_t stringID, std::string& field) {
        core::Data bytes;
        std::uint16_t bytesLength = 0;
        if (createUSBStringForInterface(interface, stringID, bytes, bytesLength) == usb::kSuccess &&
            bytesLength > 2)
            field = usbid::stringFromDescriptor(bytes);
    };
    readString(index(kProductIndexOffset), product);
    readString(index(kManufacturerIndexOffset), manufacturer);
    readString(index(kSerialIndexOffset), serial);

    core::Data deviceID;
    std::uint16_t deviceIDLength = 0;
    // The device ID only fills fields that the USB strings left empty.
    if (create1284DeviceIDForInterface(interface, deviceID, deviceIDLength) == usb::kSuccess &&
        deviceIDLength != 0) {
        // A field the USB strings filled is kept; a key present with an empty value still
        // counts as found.
        auto complete = [&](std::string& field, std::initializer_list<std::string_view> keys) {
            if (!field.empty()) return;
            for (std::string_view key : keys) {
                if (auto value =
                        usbid::create1284SubstringOfDeviceID(deviceID, deviceIDLength, key)) {
                    field = std::move(*value);
                    return;
                }
            }
        };
        // Keys are tried in order and the first one found wins, so an ID holding both MFG: and
        // MANUFACTURER: gives the MFG: value.
        complete(manufacturer, {"MFG:", "MANUFACTURER:"});
        complete(product, {"MDL:", "MODEL:"});
        complete(serial, {"SERN:"});
    }
    return USBPrinter::make(std::move(manufacturer), std::move(product), std::move(serial));
}

usb::Status USBController::create1284DeviceIDForInterface(usb::Interface& interface,
                                                          core::Data& resultString,
                                                          std::uint16_t& resultLength) {
    // Cleared first, so every early return leaves empty results.
    resultString.clear();
    resultLength = 0;
    const usb::InterfaceDescription& d = interface.description();
    const auto wValue = static_cast<std::uint16_t>(d.configurationValue - 1);
    // Interface number in the high byte, alternate setting in the low byte: interface 1 with
    // setting 0 gives 0x0100.
    const auto wIndex = static_cast<std::uint16_t>(d.interfaceNumber << 8 | d.alternateSetting);

    std::array<std::uint8_t, kDescriptorBufferSize> buffer{};
    std::size_t transferred = buffer.size();
    usb::Status status = deviceRequestForInterface(interface, kGetDeviceIDRequestType, kGetDeviceID,
                                                   wValue, wIndex, buffer, transferred);
    // A successful request that returned no bytes gives success with empty results.
    if (status != usb::kSuccess || transferred == 0) return status;
    // Example: first bytes 0x01 0x2C declare 300, more than the 256-byte buffer, so the ID is
    // asked for again into 300 bytes. First bytes 0x00 0x50 declare 80; if 120 bytes arrived, 80
    // are kept, and if only 40 arrived, 40 are kept.
    const std::uint16_t declared =
        usbid::declaredDeviceIDLength(std::span(buffer.data(), transferred));
    if (declared <= buffer.size()) {
        resultString.assign(
            buffer.begin(),
            buffer.begin() + static_cast<long>(std::min<std::size_t>(declared, transferred)));
    } else {
        // The second request reads the whole ID from its start into resultString. A failure
        // empties it, and its status is returned.
        resultString.resize(declared);
        transferred = declared;
        status = deviceRequestForInterface(interface, kGetDeviceIDRequestType, kGetDeviceID, wValue,
                                           wIndex, resultString, transferred);
        resultString.resize(status == usb::kSuccess ? transferred : 0);
    }
    // The declared length is believed only as far as bytes arrived.
    resultLength = static_cast<std::uint16_t>(resultString.size());
    return status;
}

usb::Status USBController::createUSBStringForInterface(usb::Interface& interface,
                                                       std::uint8_t stringID,
                                                       core::Data& resultString,
                                                       std::uint16_t& resultLength) {
    resultString.clear();
    resultLength = 0;
    // Index 0 names no string: the call succeeds with empty results, which
    // makePrinterFromInterface treats as not found.
    if (stringID == 0) return usb::kSuccess;
    std::array<std::uint8_t, kDescriptorBufferSize> buffer{};
    std::size_t length = buffer.size();
    const usb::Status status =
        getDescriptorForInterface(interface, kDescriptorString, stringID, buffer, length);
    if (status != usb::kSuccess || length == 0) return status;
    // The descriptor's own length byte, capped at the bytes that arrived. A length byte of 12 with
    // 12 bytes arrived keeps 12 bytes, which is 5 code units after the header.
    const std::size_t declared = std::min<std::size_t>(buffer[0], length);
    resultString.assign(buffer.begin(), buffer.begin() + static_cast<long>(declared));
    resultLength = static_cast<std::uint16_t>(declared);
    return status;
}

usb::Status USBController::getDescriptorForInterface(usb::Interface& interface, std::uint8_t kind,
                                                     std::uint8_t index,
                                                     std::span<std::uint8_t> data,
                                                     std::size_t& length) {
    // A GET_DESCRIPTOR request with the kind in wValue's high byte and the index in its low byte,
    // so string 2 gives 0x0302. The span is cut to length, so no more is asked for than the caller
    // wants.
    return deviceRequestForInterface(interface, 0x80, kGetDescriptor,
                                     static_cast<std::uint16_t>(kind << 8 | index), 0,
                                     data.first(std::min(length, data.size())), length);
}

usb::Status USBController::deviceRequestForInterface(usb::Interface& interface, std::uint8_t brt,
                                                     std::uint8_t br, std::uint16_t wV,
                                                     std::uint16_t wI, std::span<std::uint8_t> p,
                                                     std::size_t& len) {
    const usb::ControlSetup setup{brt, br, wV, wI};
    // The span is cut to len before the request; callers read len afterwards as the number of
    // bytes that arrived.
    return interface.controlRequest(setup, p.first(std::min(len, p.size())), len);
}

// ---- Transfers ----

SendResult USBController::sendDataAsPostScriptTo(const core::Data& data, const USBPrinter& to,
                                                 const SendProgress& progress) {
    // The job is the prefix, then the quoted data, then the suffix, built in one buffer; no reply
    // is read.
    core::Data job(kPostScriptPrefix.begin(), kPostScriptPrefix.end());
    tagData(data, job);
    job.insert(job.end(), kPostScriptSuffix.begin(), kPostScriptSuffix.end());
    return writeData(job, to, nullptr, progress);
}

SendResult USBController::sendDataAsNPAPTo(const core::Data& data, const USBPrinter& to,
                                           const SendProgress& progress) {
    // NPAP data goes out behind the preamble, the same framing NPAPQuery uses, without reading a
    // reply.
    core::Data request = npap::preambleData();
    request.insert(request.end(), data.begin(), data.end());
    return writeData(request, to, nullptr, progress);
}

SendResult USBController::sendDataRawTo(const core::Data& data, const USBPrinter& to,
                                        const SendProgress& progress) {
    // Bytes go out unchanged, padded to whole blocks by writeBlocks.
    return writeData(data, to, nullptr, progress);
}

core::Data USBController::NPAPQuery(const core::Data& question, const USBPrinter& to) {
    core::Data request = npap::preambleData();
    request.insert(request.end(), question.begin(), question.end());
    core::Data reply;
    // Decided from the question alone; a question that expects no reply is written once.
    const bool expectsReply = npap::expectsReply(question);
    const auto started = bus_ ? bus_->now() : std::chrono::steady_clock::time_point{};
    // writeData's SendResult is ignored here; only whether the reply is empty decides another
    // round, and each round writes the whole request again.
    writeData(request, to, &reply);
    // A printer that never answers is asked again only for a while.
    while (expectsReply && reply.empty()) {
        // Elapsed time comes from the bus clock. With the 3000 ms limit, a printer silent for 3 s
        // gets the error reply in place of an answer.
        if (bus_->now() - started >= kQuestionWaitLimit) {
            frameworkLogf("No reply after %lld ms\n",
                          static_cast<long long>(kQuestionWaitLimit.count()));
            return npap::errorReply(kErrorNoReply);
        }
        writeData(request, to, &reply);
    }
    return reply;
}

void USBController::tagData(std::span<const std::uint8_t> data, core::Data& to) {
    // Sized once, with room for the suffix that follows: a job is often many megabytes.
    std::size_t quoted = 0;
    // The first pass counts the bytes that need quoting, each adding one byte: three input bytes
    // with one quoted grow `to` by four.
    for (std::uint8_t byte : data) quoted += kQuotedBytes[byte];
    const std::size_t at = to.size();
    // Reserving room for the suffix too lets sendDataAsPostScriptTo append it without reallocating
    // the large buffer.
    to.reserve(at + data.size() + quoted + kPostScriptSuffix.size());
    to.resize(at + data.size() + quoted);
    // The pointer stays valid because nothing resizes `to` during the second pass.
    std::uint8_t* out = to.data() + at;
    for (std::uint8_t byte : data) {
        if (kQuotedBytes[byte]) {
            *out++ = 0x01;
            *out++ = byte ^ 0x40;
        } else {
            *out++ = byte;
        }
    }
}

usb::Status USBController::openPipesForPrinter(const USBPrinter& printer) {
    // May scan the bus when the printer is not cached.
    usb::Interface* interface = interfaceForPrinter(printer);
    // Without an interface nothing is opened; the exchange then reports that there is none.
    if (!interface) return usb::kSuccess;

    PipeObj pipes;
    // Reached only with an interface, which only a scan with a bus can cache, so bus_ is not null
    // here.
    const auto started = bus_->now();
    usb::Status status;
    for (;;) {
        // Only kExclusiveAccess is retried, once per kOpenRetryInterval until kOpenWaitLimit has
        // passed, which is roughly once a second for 30 s. Any other error ends the loop at once.
        status = interface->open();
        if (status == usb::kSuccess) break;
        logUSBStatus("open_pipes USBInterfaceOpen", status);
        // Another program printing to the same printer holds it up only so long.
        if (status != kExclusiveAccess || bus_->now() - started >= kOpenWaitLimit) break;
        bus_->sleep(kOpenRetryInterval);
    }
    // A failed open returns before the pipe cache is touched, so an earlier entry for the printer
    // stays.
    if (status != usb::kSuccess) return status;

    std::uint8_t count = 0;
    // A failure here is logged, and the loop below then never runs, leaving no pipes.
    status = interface->numEndpoints(count);
    if (status != usb::kSuccess) logUSBStatus("open_pipes GetNumEndpoints", status);
    // Pipe indices run from 1 to count; 0 stays PipeObj's mark for no pipe.
    for (unsigned i = 1; i <= count && status == usb::kSuccess; ++i) {
        usb::PipeProperties properties;
        status = interface->pipeProperties(static_cast<std::uint8_t>(i), properties);
        if (status != usb::kSuccess) {
            logUSBStatus("open_pipes GetPipeProperties", status);
            break;
        }
        // Non-bulk pipes are skipped; with several bulk pipes of one direction, the last one wins.
        if (properties.transferType != usb::TransferType::bulk) continue;
        if (properties.direction == usb::Direction::in)
            pipes.setIn(static_cast<std::uint8_t>(i));
        else
            pipes.setOut(static_cast<std::uint8_t>(i));
    }
    // Stored even after a failed property read, with the pipes found before it; the caller still
    // receives the failure.
    auto existing = findEntry(pipeCache, printer);
    if (existing != pipeCache.end())
        existing->second = pipes;
    else
        pipeCache.emplace_back(std::static_pointer_cast<const USBPrinter>(printer.copy()), pipes);
    return status;
}

std::uint8_t USBController::outPipeForPrinter(const USBPrinter& printer) const {
    auto found = findEntry(pipeCache, printer);
    // 0 when the printer has no cache entry or no bulk OUT pipe.
    return found == pipeCache.end() ? 0 : found->second.out();
}

std::uint8_t USBController::inPipeForPrinter(const USBPrinter& printer) const {
    auto found = findEntry(pipeCache, printer);
    return found == pipeCache.end() ? 0 : found->second.in();
}

usb::Status USBController::writeBlocks(usb::Interface& interface, std::uint8_t pipe,
                                       std::span<const std::uint8_t> data,
                                       const SendProgress& progress) {
    const auto wrote = [&](std::size_t sent) {
        if (progress) progress(sent, data.size());
    };
    // Whole groups of blocks go out straight from the data; the tail is padded with zeros to
    // a whole block.
    const std::size_t group = BLOCKSIZE * blocksPerTransfer_;
    std::size_t offset = 0;
    // offset never passes the size, so the subtraction cannot wrap.
    while (data.size() - offset >= group) {
        if (usb::Status status = interface.writePipe(pipe, data.subspan(offset, group));
            status != usb::kSuccess)
            return status;
        offset += group;
        wrote(offset);
    }
    const std::size_t left = data.size() - offset;
    // Data that is a whole number of groups needs no padded write.
    if (left == 0) return usb::kSuccess;
    std::vector<std::uint8_t> tail((left + BLOCKSIZE - 1) / BLOCKSIZE * BLOCKSIZE, 0);
    std::memcpy(tail.data(), data.data() + offset, left);
    const usb::Status status = interface.writePipe(pipe, tail);
    if (status == usb::kSuccess) wrote(data.size());
    return status;
}

SendResult USBController::writeData(std::span<const std::uint8_t> data, const USBPrinter& to,
                                    core::Data* returning, const SendProgress& progress) {
    // Fails here only with an error status; a missing interface passes and is caught at the next
    // step.
    if (usb::Status status = openPipesForPrinter(to); status != usb::kSuccess) {
        logUSBStatus("Can't open USB printer", status);
        append(returning, npap::kErrorOpeningPipes);
        return SendResult::failed("cannot open the printer's USB interface: " +
                                  usb::statusText(status));
    }
    usb::Interface* interface = cachedInterface(to);
    if (!interface) {
        append(returning, npap::kErrorNoInterface);
        return SendResult::failed("the printer is not attached");
    }

    SendResult result = SendResult::ok();
    // Empty data skips writing, so a call with nothing to send only reads.
    if (!data.empty()) {
        const std::uint8_t out = outPipeForPrinter(to);
        if (out == 0) {
            logUSBStatus("No OutPipe", kNoStatus);
            append(returning, npap::kErrorNoOutPipe);
            return SendResult::failed("the printer has no bulk OUT pipe");
        }
        // A failed write ends the writing, not the exchange: a question still reads.
        if (usb::Status status = writeBlocks(*interface, out, data, progress);
            status != usb::kSuccess) {
            logUSBStatus("WritePipe failed", status);
            result =
                SendResult::failed("writing to the printer failed: " + usb::statusText(status));
        }
    }
    // Without a reply buffer nothing is read.
    if (!returning) return result;

    const std::uint8_t in = inPipeForPrinter(to);
    if (in == 0) {
        logUSBStatus("No InPipe", kNoStatus);
        append(returning, npap::kErrorNoInPipe);
        return SendResult::failed("the printer has no bulk IN pipe");
    }
    // Clears any stall on the IN pipe before reading; the call's status is not checked.
    interface->clearPipeStall(in);
    std::array<std::uint8_t, BLOCKSIZE> buffer;
    // Reads arrive in pieces of up to 512 bytes, so the reply can end up to 511 bytes past
    // kMaxReplySize.
    while (returning->size() < kMaxReplySize) {
        std::size_t read = 0;
        const usb::Status status = interface->readPipe(in, buffer, read, noDataTO, compTO);
        if (status != usb::kSuccess) {
            // A reply normally ends this way: the read after its last piece times out.
            logUSBStatus("Erred on ReadPipeTO", status);
            break;
        }
        frameworkLogf("Read %d bytes\n", static_cast<int>(read));
        returning->insert(returning->end(), buffer.begin(),
                          buffer.begin() + static_cast<long>(read));
        // A zero-length read also ends the reply.
        if (read == 0) break;
    }
    return result;
}

std::unique_ptr<USBTransport> makeSystemUSBTransport() {
    usb::Status status = usb::kSuccess;
    // The bus's opening status goes to the controller, which reports it when a scan finds no bus.
    auto bus = usb::openSystemBus(&status);
    // Without a bus the controller finds nothing and logs why at every scan.
    return std::make_unique<USBController>(std::move(bus), status);
}

}  // namespace qor::printers
