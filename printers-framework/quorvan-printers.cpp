// quorvan-printers: the user's printer list and the printers on it, from a shell.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FileExtensions.h"
#include "HexText.h"
#include "Npap.h"
#include "Printer.h"
#include "QuorvanPrinters.h"
#include "SystemLog.h"
#include "Transport.h"

using namespace qor::printers;
using qor::core::Data;

namespace {

// Prefixes every message the program writes to standard error, the progress line of `send`
// included.
constexpr const char* kProgram = "quorvan-printers";

// Printed to standard output for -h, --help or help, after which the program exits 0.
constexpr const char* kUsage =
    "Usage: quorvan-printers COMMAND [ARGUMENTS]\n"
    "\n"
    "The printer list (PRINTER is an index as `list` shows it, or an identifier):\n"
    "  list [--json]                            the saved printer list\n"
    "  add usb MANUFACTURER PRODUCT SERIAL      add a USB printer\n"
    "  add appletalk NAME TYPE ZONE             add an AppleTalk printer\n"
    "  remove PRINTER                           remove a printer from the list\n"
    "\n"
    "Finding printers:\n"
    "  discover usb                             every USB printer attached\n"
    "  zones                                    the AppleTalk zones\n"
    "  discover appletalk [ZONE]                the print servers of a zone (default: local)\n"
    "\n"
    "Talking to a printer of the list:\n"
    "  send PRINTER FILE [--as MODE]            send a file (MODE: PostScript, NPAP, UCF, Raw;\n"
    "                                           default by the file's extension)\n"
    "  ask PRINTER HEX [--as MODE]              send an NPAP question, print the reply as hex\n"
    "                                           (MODE default NPAP)\n"
    "  model PRINTER                            the printer's model name\n"
    "\n"
    "  -h, --help                               this text\n"
    "\n"
    "Environment: XDG_CONFIG_HOME (where the list is kept), QOR_FILE_EXTENSIONS (another\n"
    "extension table), QOR_LTOUDP (HOST:PORT of the AppleTalk peer in place of the local\n"
    "segment's multicast group).\n";

// A failure the program reports and exits 1 for.
struct Failure {
    // Text that main prints after the program's name and a colon.
    std::string message;
};

// Throws rather than exiting, so objects such as a held store lock are destroyed while the
// exception unwinds to main, which prints the message and returns 1.
[[noreturn]] void fail(std::string message) {
    throw Failure{std::move(message)};
}

// Used for mistakes in how the program was called; the message gains a pointer to the help text.
[[noreturn]] void usageError(const std::string& message) {
    fail(message + " (see `quorvan-printers --help`)");
}

// Wraps the text in double quotes exactly as given, without escaping anything inside.
std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Decodes each sequence and rejects bytes below 0x20, DEL, overlong forms, UTF-16 surrogates, code
// points above U+10FFFF and the C1 controls U+0080 to U+009F; an empty string passes.
bool isValidUtf8WithoutControls(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead < 0x20 || lead == 0x7F) return false;
        // Sequence length from the lead byte: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives
        // 4; a stray continuation byte (10xxxxxx) or 0xF8 and up gives 0 and is rejected.
        const std::size_t len = lead < 0x80           ? 1
                                : (lead >> 5) == 0x6  ? 2
                                : (lead >> 4) == 0xE  ? 3
                                : (lead >> 3) == 0x1E ? 4
                                                      : 0;
        // Also rejects a sequence cut off by the end of the string, before any continuation byte
        // is read.
        if (len == 0 || i + len > s.size()) return false;
        // Keeps only the payload bits of the lead byte: for len 2 the mask is 0x7F >> 2 = 0x1F,
        // for 3 it is 0x0F, for 4 it is 0x07.
        std::uint32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            // Every continuation byte must have the form 10xxxxxx.
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The smallest code point each length may carry; for example C0 80 decodes to 0, which is
        // below 0x80, so that overlong form is refused.
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example C2 85 decodes to U+0085, which falls in the C1 range and is refused.
        if (cp < kShortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ||
            (cp >= 0x80 && cp < 0xA0))
            return false;
        i += len;
    }
    return true;
}

// A name as a printer carries it: text without control characters, at most `limit` bytes.
std::string checkedText(std::string_view what, std::string_view text, std::size_t limit) {
    // Encoding is checked before length, and the limit counts bytes, so a multi-byte character
    // uses more than one unit of it; empty text passes both checks.
    if (!isValidUtf8WithoutControls(text))
        fail("the " + std::string(what) + " " + inQuotes(text) +
             " is not UTF-8 text without control characters");
    if (text.size() > limit)
        fail("the " + std::string(what) + " " + inQuotes(text) + " is longer than " +
             std::to_string(limit) + " bytes");
    return std::string(text);
}

// Decides by dynamic type; any other Printer subclass is reported as "printer".
std::string kindOf(const Printer& printer) {
    if (dynamic_cast<const USBPrinter*>(&printer)) return "usb";
    if (dynamic_cast<const AppleTalkPrinter*>(&printer)) return "appletalk";
    return "printer";
}

// Escapes quote, backslash, newline and tab by name; bytes from 0x20 up, DEL and UTF-8 sequences
// included, are copied unchanged.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Hex text as the Printer Settings utility writes it, checked strictly: the forgiving reader
// would turn a typing error into a different question.
std::optional<Data> parseHex(std::string_view text) {
    // Empty text, an odd count of digits or any non-hex character gives nullopt; "0a1" fails on
    // its length, and "0g" fails on the digit.
    if (text.empty() || text.size() % 2 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    return qor::scripting::hexread(text);
}

// The arguments of one command: positional ones, and the value of "--as" or a flag.
struct Arguments {
    // Positional arguments in the order given, options removed.
    std::vector<std::string> positional;
    // The last --as given wins; empty when none was given.
    std::optional<std::string> as;
    bool json = false;
};

// A lone "--" ends option parsing, and a single "-" counts as positional. --as and --json are
// recognised only when allowed; otherwise they fall through to the unknown-option error.
Arguments parseArguments(std::span<char*> args, bool allowAs, bool allowJson) {
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && allowAs && (arg == "--as" || arg.starts_with("--as="))) {
            if (arg == "--as") {
                if (i + 1 >= args.size()) usageError("--as needs a send mode");
                // Takes the next argument as the mode even if it starts with a dash.
                parsed.as = args[++i];
            } else {
                // Skips the five characters of "--as="; a bare "--as=" sets an empty mode.
                parsed.as = std::string(arg.substr(5));
            }
        } else if (!optionsEnded && allowJson && arg == "--json") {
            parsed.json = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.starts_with('-')) {
            usageError("unknown option " + std::string(arg));
        } else {
            parsed.positional.emplace_back(arg);
        }
    }
    return parsed;
}

// Both bounds are inclusive.
void expectCount(const Arguments& args, std::size_t least, std::size_t most,
                 const std::string& command) {
    if (args.positional.size() < least || args.positional.size() > most)
        usageError("wrong number of arguments for " + command);
}

// Shows what the list logs while it loads (a store moved aside, entries skipped) on
// standard error too.
QuorvanPrinters& loadList() {
    // The observer is installed only for the sharedInstance call, so whatever the list logs while
    // it loads goes both to syslog and to standard error; afterwards the previous observer is put
    // back.
    auto previous =
        qor::core::setSystemLogObserver([](std::string_view ident, std::string_view message) {
            qor::core::sendToSyslog(ident, message);
            std::cerr << kProgram << ": warning: " << message << "\n";
        });
    QuorvanPrinters& list = QuorvanPrinters::sharedInstance();
    qor::core::setSystemLogObserver(std::move(previous));
    return list;
}

// The list's index of a PRINTER argument: all digits is an index, anything else an
// identifier, matched as the utilities match it.
int indexOf(const QuorvanPrinters& list, const std::string& which) {
    // "0012" is read as index 12.
    if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
        // Nine digits always fit in an int; longer digit strings become -1 so that stoi cannot
        // overflow, and they are then reported as out of range.
        const int index = which.size() <= 9 ? std::stoi(which) : -1;
        if (index < 0 || index >= list.numberOfPrinters())
            fail("no printer number " + which + " in the list (it has " +
                 std::to_string(list.numberOfPrinters()) + ")");
        return index;
    }
    // The identifier finds a printer, whose position is then searched by comparing references with
    // each numbered entry.
    const PrinterRef printer = list.printerForID(which);
    if (!printer) fail("no printer " + inQuotes(which) + " in the list");
    for (int i = 0; i < list.numberOfPrinters(); ++i)
        if (list.printerNumber(i) == printer) return i;
    // Reached when the identifier matched a printer that is not among the numbered entries.
    fail("no printer " + inQuotes(which) + " in the list");
}

PrinterRef printerOf(const QuorvanPrinters& list, const std::string& which) {
    return list.printerNumber(indexOf(list, which));
}

// Holds the store's lock from loading the list to saving it, so that commands run at the
// same time each see the others' changes.
qor::core::UserDefaults::Lock lockStore() {
    std::string error;
    auto lock = QuorvanPrinters::standardUserDefaults().lock(&error);
    if (!lock) fail(error);
    return std::move(*lock);
}

// JSON output is an array of objects holding an optional index, kind, identifier and description,
// followed by every string entry of the printer's archive except its class name. Text output is
// the same fields separated by tabs, one printer per line.
void printPrinters(const std::vector<PrinterRef>& printers, bool withIndex, bool json) {
    if (json) {
        std::cout << "[";
        for (std::size_t i = 0; i < printers.size(); ++i) {
            const Printer& p = *printers[i];
            std::cout << (i ? ",\n " : "\n ") << "{";
            if (withIndex) std::cout << "\"index\": " << i << ", ";
            std::cout << "\"kind\": " << jsonString(kindOf(p))
                      << ", \"identifier\": " << jsonString(p.identifier().value_or(""))
                      << ", \"description\": " << jsonString(p.description());
            // Archive entries whose values are not strings are left out.
            for (const auto& [key, value] : p.archiveAsDictionary())
                if (key != Printer::PClassNameKey && value.asString())
                    std::cout << ", " << jsonString(key) << ": " << jsonString(*value.asString());
            std::cout << "}";
        }
        // An empty list prints "[]" on one line.
        std::cout << (printers.empty() ? "]\n" : "\n]\n");
        return;
    }
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const Printer& p = *printers[i];
        if (withIndex) std::cout << i << "\t";
        std::cout << kindOf(p) << "\t" << p.identifier().value_or("") << "\t" << p.description()
                  << "\n";
    }
}

int listCommand(const Arguments& args) {
    expectCount(args, 0, 0, "list");
    const QuorvanPrinters& list = loadList();
    printPrinters(list.getPrinterList(), true, args.json);
    return 0;
}

int addCommand(const Arguments& args) {
    // Names are checked and the printer is built before the store is locked, so bad input never
    // takes the lock.
    expectCount(args, 4, 4, "add");
    const std::vector<std::string>& a = args.positional;
    PrinterRef printer;
    if (a[0] == "usb") {
        // A USB string descriptor holds at most 126 characters; 255 bytes covers them all.
        auto p = USBPrinter::make(checkedText("manufacturer", a[1], 255),
                                  checkedText("product", a[2], 255),
                                  checkedText("serial number", a[3], 255));
        // Refuses a printer that isGeneric reports as generic, so that an entry with nothing to
        // match on is not saved.
        if (p->isGeneric()) fail("a USB printer needs a manufacturer, a product or a serial");
        printer = p;
    } else if (a[0] == "appletalk") {
        // AppleTalk names are at most 32 bytes long.
        for (const auto& [what, text] :
             {std::pair{"name", a[1]}, std::pair{"type", a[2]}, std::pair{"zone", a[3]}})
            if (text.empty()) fail(std::string("the AppleTalk ") + what + " is empty");
        printer =
            AppleTalkPrinter::make(checkedText("name", a[1], 32), checkedText("type", a[2], 32),
                                   checkedText("zone", a[3], 32));
    } else {
        usageError("add takes usb or appletalk, not " + inQuotes(a[0]));
    }
    // Locking comes before loading, so the duplicate check and the save both see any change
    // another command committed; the lock is held until this function returns.
    auto lock = lockStore();
    QuorvanPrinters& list = loadList();
    // Duplicates are judged by isEqual, not by reference, so a printer already in the list under a
    // new object is still refused.
    for (const PrinterRef& listed : list.getPrinterList())
        if (listed->isEqual(*printer))
            fail(inQuotes(printer->description()) + " is already in the list");
    if (!list.addPrinter(printer)) fail("the printer list was not saved: " + list.lastError());
    // Prints the new entry's index as the count minus one, which assumes addPrinter appended it at
    // the end.
    std::cout << list.numberOfPrinters() - 1 << "\t" << kindOf(*printer) << "\t"
              << printer->identifier().value_or("") << "\t" << printer->description() << "\n";
    return 0;
}

int removeCommand(const Arguments& args) {
    expectCount(args, 1, 1, "remove");
    auto lock = lockStore();
    QuorvanPrinters& list = loadList();
    // The PRINTER argument is resolved after the lock is taken and the list loaded, so the index
    // refers to the list that is saved.
    const int index = indexOf(list, args.positional[0]);
    if (!list.removePrinterNumber(index))
        fail("the printer list was not saved: " + list.lastError());
    return 0;
}

int discoverCommand(const Arguments& args) {
    // Allows up to two arguments here; the usb branch then narrows this to one, since only
    // appletalk takes a zone.
    expectCount(args, 1, 2, "discover");
    const std::string& kind = args.positional[0];
    std::vector<PrinterRef> found;
    if (kind == "usb") {
        expectCount(args, 1, 1, "discover usb");
        auto transport = makeUSBTransport();
        if (!transport) fail("the USB transport is not built");
        for (auto& p : transport->getUSBPrinters()) found.push_back(p);
    } else if (kind == "appletalk") {
        auto transport = makeAppleTalkTransport();
        if (!transport) fail("the AppleTalk transport is not built");
        std::optional<std::string> zone;
        // Without a zone argument the transport receives nullopt, meaning the local zone.
        if (args.positional.size() == 2) zone = args.positional[1];
        for (auto& p : transport->getATPrintersForZone(zone)) found.push_back(p);
    } else {
        usageError("discover takes usb or appletalk, not " + inQuotes(kind));
    }
    printPrinters(found, false, args.json);
    return 0;
}

int zonesCommand(const Arguments& args) {
    expectCount(args, 0, 0, "zones");
    auto transport = makeAppleTalkTransport();
    if (!transport) fail("the AppleTalk transport is not built");
    // Zones are printed one per line, in the transport's order.
    for (const std::string& zone : transport->getZones()) std::cout << zone << "\n";
    return 0;
}

int sendCommand(const Arguments& args) {
    expectCount(args, 2, 2, "send");
    // Loads the list without the lock, because sending does not change it.
    const QuorvanPrinters& list = loadList();
    const PrinterRef printer = printerOf(list, args.positional[0]);
    const std::string& file = args.positional[1];
    // --as overrides the mode; otherwise it comes from the extension table, which
    // QOR_FILE_EXTENSIONS can replace.
    const std::string mode = args.as ? *args.as : determineFileType(file);
    // On a terminal, the bytes sent are shown on one line that each report rewrites.
    bool shown = false;
    SendProgress progress;
    // When standard error is not a terminal, progress stays empty and no line is drawn.
    if (::isatty(STDERR_FILENO) == 1) {
        progress = [&shown](std::uint64_t sent, std::uint64_t total) {
            // Rounds up to whole KB: 1 byte shows as 1, 1024 as 1, 1025 as 2; the carriage return
            // makes each report overwrite the last.
            std::cerr << "\r" << kProgram << ": " << (sent + 1023) / 1024 << " of "
                      << (total + 1023) / 1024 << " KB sent" << std::flush;
            shown = true;
        };
    }
    const SendResult result = printer->trySendFile(file, mode, progress);
    // Ends the progress line so that an error message that follows starts on a line of its own.
    if (shown) std::cerr << "\n";
    if (!result)
        fail("cannot send " + file + " to " + inQuotes(printer->description()) + " as " + mode +
             ": " + result.error);
    return 0;
}

int askCommand(const Arguments& args) {
    expectCount(args, 2, 2, "ask");
    // The hex is checked before the list is loaded, so a typing error fails without touching the
    // store.
    const std::optional<Data> question = parseHex(args.positional[1]);
    if (!question)
        usageError(inQuotes(args.positional[1]) + " is not hex text (two digits per byte)");
    const QuorvanPrinters& list = loadList();
    const PrinterRef printer = printerOf(list, args.positional[0]);
    const std::string mode = args.as.value_or(std::string(kSendModeNPAP));
    // nullopt means the printer cannot be asked in this mode, which is different from a reply that
    // reports an error.
    const std::optional<Data> reply = printer->askData(*question, mode);
    if (!reply)
        fail(inQuotes(printer->description()) + " is not asked in the mode " + inQuotes(mode));
    // An NPAP error reply is reported as its own bytes, read as text.
    if (npap::isErrorReply(*reply)) fail(std::string(reply->begin(), reply->end()));
    std::cout << qor::scripting::hexdump(*reply) << "\n";
    return 0;
}

int modelCommand(const Arguments& args) {
    expectCount(args, 1, 1, "model");
    const QuorvanPrinters& list = loadList();
    // A missing model prints as an empty line; a model that begins with the error-reply prefix is
    // reported as a failure.
    const std::string model = printerOf(list, args.positional[0])->model().value_or("");
    if (model.starts_with(npap::kErrorReplyPrefix)) fail(model);
    std::cout << model << "\n";
    return 0;
}

// argv[1] is the command; help words are handled before any option parsing, so "help --json" still
// prints the usage.
int run(int argc, char** argv) {
    if (argc < 2) usageError("no command given");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    std::span<char*> rest(argv + 2, static_cast<std::size_t>(argc - 2));
    // Only send and ask accept --as, and only list and discover accept --json; for any other
    // command these are unknown options.
    const bool takesMode = command == "send" || command == "ask";
    const bool takesJson = command == "list" || command == "discover";
    const Arguments args = parseArguments(rest, takesMode, takesJson);
    if (command == "list") return listCommand(args);
    if (command == "add") return addCommand(args);
    if (command == "remove") return removeCommand(args);
    if (command == "discover") return discoverCommand(args);
    if (command == "zones") return zonesCommand(args);
    if (command == "send") return sendCommand(args);
    if (command == "ask") return askCommand(args);
    if (command == "model") return modelCommand(args);
    // usageError throws, so run never falls off its end.
    usageError("unknown command " + inQuotes(command));
}

}  // namespace

// Both Failure and any standard exception end the program with status 1 after a single message.
int main(int argc, char** argv) {
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const Failure& failure) {
        std::cerr << kProgram << ": " << failure.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return 1;
    }
    // Flushing and testing the stream makes a failed write, such as to a full disk, a failure with
    // status 1 even after the command itself succeeded.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << kProgram << ": cannot write the output\n";
        return 1;
    }
    return status;
}
