// The simulated printer's settings store, NPAP answers, USB sessions and job folder.
#include "SimulatedPrinter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Npap.h"
#include "PropertyList.h"
#include "USBController.h"
#include "Value.h"

namespace qor::printersim {

namespace fs = std::filesystem;
namespace npap = printers::npap;
using printers::USBController;

namespace {

// What one USB session keeps of a job; the rest is dropped and the job marked cut short.
constexpr std::size_t kMaxUsbJob = 256u << 20;
// Data sent under this NBP type is kept as plain PostScript, without being searched for NPAP
// packets.
const std::string kLaserWriterType = "LaserWriter";
// Inside a tagged USB PostScript job, kTagQuote means the following byte was XORed with kTagXor.
// The first kEscape byte ends the tagged data.
constexpr std::uint8_t kTagQuote = 0x01;
constexpr std::uint8_t kTagXor = 0x40;
constexpr std::uint8_t kEscape = 0x1B;

// An empty prefix always matches; a prefix longer than data never does.
template <typename Range>
bool startsWith(ByteView data, const Range& prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// An empty view counts as all zeros.
bool allZero(ByteView data) {
    return std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; });
}

// The PostScript of a USB job: after the prefix, the tagged binary quoting undone, up to the
// closing exit sequence. `closed` tells whether that sequence came, followed only by the
// zeros that pad the last block.
Bytes untagPostScript(ByteView data, bool& closed) {
    Bytes out;
    // Starts past the prefix, which finishUsbSession has already matched.
    std::size_t i = USBController::kPostScriptPrefix.size();
    while (i < data.size() && data[i] != kEscape) {
        // A quote followed by 0x41 yields 0x01. A quote that is the last byte has no partner and
        // is copied as it is.
        if (data[i] == kTagQuote && i + 1 < data.size()) {
            out.push_back(static_cast<std::uint8_t>(data[i + 1] ^ kTagXor));
            i += 2;
        } else {
            out.push_back(data[i++]);
        }
    }
    // Everything from the first escape byte on. closed also needs every byte after the suffix to
    // be zero, the padding of the last block.
    const ByteView rest = data.subspan(std::min(i, data.size()));
    closed = startsWith(rest, USBController::kPostScriptSuffix) &&
             allZero(rest.subspan(USBController::kPostScriptSuffix.size()));
    return out;
}

// Reads names such as 0007.ps or 0003-menus.txt: four digits, then '.' or '-'. A folder holding
// 0001.ps and 0012-menus.txt gives 13. An empty or unreadable folder gives 1, because ec swallows
// the error.
unsigned firstFreeJobNumber(const fs::path& folder) {
    unsigned highest = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 5 || !std::all_of(name.begin(), name.begin() + 4, ::isdigit) ||
            (name[4] != '.' && name[4] != '-'))
            continue;
        highest = std::max(highest, static_cast<unsigned>(std::stoul(name.substr(0, 4))));
    }
    return highest + 1;
}

// Writes a hidden .NAME.part file next to the target and renames it, so the job file only ever
// appears whole.
bool writeWhole(const fs::path& path, ByteView data, std::string* error) {
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            if (error) *error = "cannot write " + temporary.string();
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec && error) *error = "cannot write " + path.string() + ": " + ec.message();
    return !ec;
}

}  // namespace

const char* linkName(Link link) {
    return link == Link::USB ? "USB" : "AppleTalk";
}

// A packet is the start byte, a two-byte big-endian count, then that many bytes. For example, a
// start byte followed by 00 02 a b is one 5-byte packet, and consumed becomes 5. The loop stops at
// a byte that is not a start byte, at a zero count, or at a packet that is not yet complete. The
// returned views point into data.
std::vector<ByteView> splitPackets(ByteView data, std::size_t& consumed) {
    std::vector<ByteView> packets;
    consumed = 0;
    while (data.size() - consumed >= 4 && data[consumed] == npap::kStartByte) {
        const std::size_t count =
            static_cast<std::size_t>(data[consumed + 1]) << 8 | data[consumed + 2];
        // This subtraction cannot underflow, because the loop test ensured at least 4 bytes
        // remain.
        if (count == 0 || data.size() - consumed - 3 < count) break;
        packets.push_back(data.subspan(consumed, 3 + count));
        consumed += 3 + count;
    }
    return packets;
}

SimulatedPrinter::SimulatedPrinter(SettingsTable table, Options options)
    : table_(std::move(table)), options_(std::move(options)) {
    // entries_ points into the member table_, after the move. Every value starts at its factory
    // byte, which read() guarantees exists.
    entries_ = table_.settingsOf(options_.product);
    for (const SettingEntry* s : entries_) values_[s->id] = *s->byteOf(s->factoryValue);
}

// The product must be listed in the table. The job folder is created and its numbering continued,
// and the state is loaded last, so a bad state file stops the start.
std::unique_ptr<SimulatedPrinter> SimulatedPrinter::make(SettingsTable table, Options options,
                                                         std::string* error) {
    if (std::find(table.products.begin(), table.products.end(), options.product) ==
        table.products.end()) {
        if (error) {
            *error = "no product \"" + options.product + "\" in the table (products:";
            for (const auto& p : table.products) *error += " \"" + p + "\"";
            *error += ")";
        }
        return nullptr;
    }
    std::unique_ptr<SimulatedPrinter> printer(
        new SimulatedPrinter(std::move(table), std::move(options)));
    const fs::path& folder = printer->options_.jobFolder;
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder)) {
            if (error) *error = "cannot make the job folder " + folder.string();
            return nullptr;
        }
        printer->nextJob_ = firstFreeJobNumber(folder);
    }
    if (!printer->load(error)) return nullptr;
    return printer;
}

// A missing state file starts from the factory values and is written at once; one that
// holds anything but this product's settings stops the start, untouched.
bool SimulatedPrinter::load(std::string* error) {
    const fs::path& file = options_.stateFile;
    if (file.empty()) return true;
    std::error_code ec;
    // symlink_status counts a link as present even when it points nowhere. Such a link is then
    // read and refused, not written over.
    if (!fs::exists(fs::symlink_status(file, ec))) return save(error);
    std::string why;
    const auto state = core::readPropertyListFile(file, &why);
    auto fail = [&](const std::string& message) {
        if (error) *error = "state file " + file.string() + ": " + message;
        return false;
    };
    if (!state) return fail(why);
    const core::Dictionary* root = state->asDictionary();
    if (!root) return fail("not a dictionary");
    const std::string* product = root->findString("Product");
    if (!product || *product != options_.product)
        return fail("it holds the settings of " +
                    (product ? "\"" + *product + "\"" : "no product") + ", not of \"" +
                    options_.product + "\"");
    const core::Dictionary* settings = root->findDictionary("Settings");
    if (!settings) return fail("no \"Settings\" dictionary");
    // Works on a copy, so a state file that fails part-way leaves values_ at the factory values.
    // Settings the file omits keep their factory values.
    std::map<std::uint8_t, std::uint8_t> values = values_;
    for (const auto& [path, name] : *settings) {
        const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const SettingEntry* s) { return s->path == path; });
        if (entry == entries_.end()) return fail("no setting \"" + path + "\"");
        const std::uint8_t* byte = name.asString() ? (*entry)->byteOf(*name.asString()) : nullptr;
        if (!byte) return fail("\"" + path + "\" has no such value");
        values[(*entry)->id] = *byte;
    }
    values_ = std::move(values);
    return true;
}

// Stores each setting by path with its value name, not its byte, which is what load() looks up.
// Without a state file nothing is written.
bool SimulatedPrinter::save(std::string* error) {
    if (options_.stateFile.empty()) return true;
    core::Dictionary settings;
    for (const auto& [path, name] : this->settings()) settings.set(path, name);
    const core::Dictionary root{{"Product", options_.product}, {"Settings", std::move(settings)}};
    std::string why;
    if (core::writePropertyListFile(options_.stateFile, root, core::PropertyListFormat::Xml, &why))
        return true;
    if (error) *error = "cannot write the state file " + options_.stateFile.string() + ": " + why;
    return false;
}

void SimulatedPrinter::log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

// values_.at cannot throw and nameOf cannot be null here: every entry gets a factory byte in the
// constructor, and later values come only from byteOf or from a write checked with nameOf.
std::map<std::string, std::string> SimulatedPrinter::settings() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> byPath;
    for (const SettingEntry* s : entries_) byPath[s->path] = *s->nameOf(values_.at(s->id));
    return byPath;
}

std::vector<JobRecord> SimulatedPrinter::jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

std::optional<Bytes> SimulatedPrinter::answer(ByteView packet) {
    std::lock_guard lock(mutex_);
    return answerLocked(packet);
}

// The count covers the flag byte and the command bytes. For example, reply({x, 0}) gives the start
// byte, 0, 3, replyFlag, x, 0.
Bytes SimulatedPrinter::reply(std::initializer_list<std::uint8_t> command) const {
    const std::size_t count = command.size() + 1;
    Bytes packet{npap::kStartByte, static_cast<std::uint8_t>(count >> 8),
                 static_cast<std::uint8_t>(count), table_.replyFlag};
    packet.insert(packet.end(), command);
    return packet;
}

// packet[3] carries the flags, packet[4] the command and the rest its arguments. Each branch
// checks the arguments' shape, and anything else falls through to notUnderstood. State changes
// even when no reply is wanted.
std::optional<Bytes> SimulatedPrinter::answerLocked(ByteView packet) {
    if (packet.size() < 4 || packet[0] != npap::kStartByte) return std::nullopt;
    const bool wantsReply = packet[3] & npap::kReplyExpectedFlag;
    const std::uint8_t command = packet.size() > 4 ? packet[4] : 0;
    const ByteView args = packet.size() > 5 ? packet.subspan(5) : ByteView{};
    const auto replyTo = static_cast<std::uint8_t>(command | table_.replyBit);
    auto entryOf = [&](std::uint8_t id) -> const SettingEntry* {
        for (const SettingEntry* s : entries_)
            if (s->id == id) return s;
        return nullptr;
    };
    Bytes answer;
    // A bare 4-byte header is answered as not understood, with command 0.
    if (packet.size() == 4) {
        answer = reply({table_.notUnderstood, 0});
    } else if (command == table_.productNameCommand && args.size() == 1 && args[0] == 0) {
        answer = reply({replyTo, 0});
        // Pads with zeros up to kProductNameOffset, then appends the name and a NUL. The count in
        // bytes 1 and 2 is then rewritten for the new length.
        answer.resize(npap::kProductNameOffset, 0);
        answer.insert(answer.end(), options_.product.begin(), options_.product.end());
        answer.push_back(0);
        const std::size_t count = answer.size() - 3;
        answer[1] = static_cast<std::uint8_t>(count >> 8);
        answer[2] = static_cast<std::uint8_t>(count);
        log("question: product name");
    } else if (command == table_.readSettingCommand && args.size() == 1 && entryOf(args[0])) {
        const SettingEntry& s = *entryOf(args[0]);
        answer = reply({replyTo, s.id, values_[s.id]});
        log("question: " + s.path + " (" + *s.nameOf(values_[s.id]) + ")");
    } else if (command == table_.writeSettingCommand && args.size() == 2 && entryOf(args[0]) &&
               entryOf(args[0])->nameOf(args[1])) {
        const SettingEntry& s = *entryOf(args[0]);
        values_[s.id] = args[1];
        answer = reply({replyTo, s.id, args[1]});
        log("set: " + s.path + " = " + *s.nameOf(args[1]));
        // A failed save is only logged; the answer still confirms the write.
        if (std::string error; !save(&error)) log(error);
    } else if (command == table_.factoryDefaultCommand && args.empty()) {
        for (const SettingEntry* s : entries_) values_[s->id] = *s->byteOf(s->factoryValue);
        answer = reply({replyTo});
        log("factory default: every setting at its factory value");
        if (std::string error; !save(&error)) log(error);
    } else if (command == table_.printMenusCommand && args.empty()) {
        answer = reply({replyTo});
        printMenuPage();
    } else {
        answer = reply({table_.notUnderstood, command});
        // The preamble packet itself is answered as not understood but not logged.
        if (!std::ranges::equal(packet, npap::kPreamble))
            log("not understood: command " + std::to_string(command));
    }
    if (!wantsReply) return std::nullopt;
    return answer;
}

// Recorded with no link, so its file is named with '-' instead of '.', for example 0004-menus.txt.
void SimulatedPrinter::printMenuPage() {
    std::string page = options_.product + " menu settings\n\n";
    for (const auto& [path, value] : settings()) page += path + ": " + value + "\n";
    record(std::nullopt, "Menu Page", "menus.txt", Bytes(page.begin(), page.end()));
}

// nextJob_ advances even without a job folder. The job is kept in memory whether or not the file
// and the tab-separated jobs.log line are written.
void SimulatedPrinter::record(std::optional<Link> link, const std::string& kind,
                              const std::string& extension, Bytes data) {
    char name[32];
    std::snprintf(name, sizeof name, "%04u%c%s", nextJob_++, link ? '.' : '-', extension.c_str());
    JobRecord job{name, link, kind, std::move(data)};
    log(link ? "job " + job.file + ": " + kind + ", " + std::to_string(job.data.size()) +
                   " bytes over " + linkName(*link)
             : "menu page: " + job.file);
    if (const fs::path& folder = options_.jobFolder; !folder.empty()) {
        std::string error;
        if (!writeWhole(folder / job.file, job.data, &error)) log(error);
        std::ofstream(folder / "jobs.log", std::ios::app)
            << job.file << '\t' << (link ? linkName(*link) : "-") << '\t' << kind << '\t'
            << job.data.size() << '\n';
    }
    jobs_.push_back(std::move(job));
}

Bytes SimulatedPrinter::receiveAppleTalk(const std::string& nbpType, ByteView data) {
    std::lock_guard lock(mutex_);
    // Under any other type, data that is not entirely whole packets is kept as a UCF job.
    if (nbpType == kLaserWriterType) {
        record(Link::AppleTalk, "PostScript", "ps", Bytes(data.begin(), data.end()));
        return {};
    }
    std::size_t consumed = 0;
    const std::vector<ByteView> packets = splitPackets(data, consumed);
    if (packets.empty() || consumed != data.size()) {
        record(Link::AppleTalk, "UCF", "ucf", Bytes(data.begin(), data.end()));
        return {};
    }
    // A file sent as NPAP comes behind the preamble; a question comes alone.
    const bool job = startsWith(data, npap::kPreamble);
    Bytes replies;
    // Packets of a job are still answered, so their settings take effect, but their replies are
    // dropped.
    for (ByteView packet : packets)
        if (auto answer = answerLocked(packet); answer && !job)
            replies.insert(replies.end(), answer->begin(), answer->end());
    if (job) record(Link::AppleTalk, "NPAP", "npap", Bytes(data.begin(), data.end()));
    return replies;
}

void SimulatedPrinter::usbClaim() {
    std::lock_guard lock(mutex_);
    // Files any session still open, so a claim without a release in between still keeps the
    // previous job.
    finishUsbSession();
    usb_.open = true;
}

void SimulatedPrinter::usbWrite(ByteView bytes) {
    std::lock_guard lock(mutex_);
    // A write with no claim before it also opens a session.
    usb_.open = true;
    // Data beyond kMaxUsbJob is dropped. room is 0 once the limit is reached.
    const std::size_t room = kMaxUsbJob - std::min(kMaxUsbJob, usb_.data.size());
    usb_.data.insert(usb_.data.end(), bytes.begin(), bytes.begin() + std::min(room, bytes.size()));
    // Only a session that begins with the preamble is scanned for packets; the scan resumes at
    // usb_.parsed after each write.
    if (!startsWith(usb_.data, npap::kPreamble)) return;
    // Each write is whole blocks, the last padded with zeros; a question sent again starts
    // on a block of its own.
    const ByteView data = usb_.data;
    while (usb_.parsed < data.size()) {
        if (data[usb_.parsed] != npap::kStartByte) {
            const std::size_t block = USBController::BLOCKSIZE;
            // A byte that is not a start byte skips to the next block boundary; with 512-byte
            // blocks, parsed 700 becomes 1024.
            usb_.parsed = std::min(data.size(), (usb_.parsed / block + 1) * block);
            continue;
        }
        std::size_t consumed = 0;
        // The window is capped at 3 + 0xFFFF, the largest packet a two-byte count allows. Only the
        // first packet is taken in each round.
        const auto packets = splitPackets(
            data.subspan(usb_.parsed, std::min<std::size_t>(data.size() - usb_.parsed, 3 + 0xFFFF)),
            consumed);
        if (packets.empty()) break;  // the rest of the packet is still to come
        const ByteView packet = packets.front();
        if (auto answer = answerLocked(packet)) usb_.answers.push_back(std::move(*answer));
        usb_.parsed += packet.size();
        // npapEnd marks where the last whole packet ended, which is where finishUsbSession trims
        // the job.
        usb_.npapEnd = usb_.parsed;
    }
}

std::optional<Bytes> SimulatedPrinter::usbRead() {
    std::lock_guard lock(mutex_);
    // A read marks the session as questions, which finishUsbSession then does not file. Answers
    // are handed out first in, first out.
    usb_.hostRead = true;
    if (usb_.answers.empty()) return std::nullopt;
    Bytes answer = std::move(usb_.answers.front());
    usb_.answers.erase(usb_.answers.begin());
    return answer;
}

void SimulatedPrinter::usbRelease() {
    std::lock_guard lock(mutex_);
    finishUsbSession();
}

// The job of a USB session, told by how it begins: the exit sequence of a PostScript job,
// the NPAP preamble, or anything else (raw data, kept as it came, padding and all).
void SimulatedPrinter::finishUsbSession() {
    // Resets usb_ before filing, so the next session starts empty even when this one returns
    // early.
    UsbSession session = std::exchange(usb_, UsbSession{});
    const Bytes& data = session.data;
    if (!session.open || data.empty()) return;
    // Also logs for a job of exactly kMaxUsbJob bytes, because the length alone cannot tell a full
    // job from a cut one.
    if (data.size() == kMaxUsbJob) log("the USB job was cut short at its first 256 MiB");
    if (startsWith(data, USBController::kPostScriptPrefix)) {
        bool closed = false;
        Bytes postScript = untagPostScript(data, closed);
        if (!closed) log("the PostScript job over USB did not end with the exit sequence");
        record(Link::USB, "PostScript", "ps", std::move(postScript));
    } else if (startsWith(data, npap::kPreamble)) {
        // Questions are answered, not kept: a host that read nothing sent a job.
        if (session.hostRead) return;
        // Anything after the last packet must be zero padding; if so, the job is trimmed to its
        // packets, otherwise it is kept as it came.
        const bool whole = allZero(ByteView(data).subspan(session.npapEnd));
        if (!whole) log("the NPAP job over USB does not end in whole packets");
        record(
            Link::USB, "NPAP", "npap",
            whole ? Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(session.npapEnd))
                  : data);
    } else {
        record(Link::USB, "Raw", "raw", data);
    }
}

}  // namespace qor::printersim
