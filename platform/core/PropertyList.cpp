// Property-list reading and writing over libplist.
#include "PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace qor::core {

namespace {

// Deeper nesting than this is refused rather than risking the stack on hostile input.
constexpr int kMaxDepth = static_cast<int>(kMaxPropertyListDepth);
// What propertyListNesting answers for bytes whose nesting cannot be measured.
constexpr std::size_t kUnmeasurable = std::numeric_limits<std::size_t>::max();
// A binary list may reference one object from many places, and libplist builds a node for
// every reference: more nodes than this are refused as a list made to exhaust memory.
constexpr std::uint64_t kMaxBinaryNodes = std::uint64_t{1} << 21;

// Lets PlistPtr own a libplist tree; freeing the root frees every node attached under it.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Frees the buffers libplist hands back from malloc: data copies, keys, dictionary iterators and
// serialised output.
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using MallocPtr = std::unique_ptr<T, MallocFree>;

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

// Converts a libplist tree to a Value depth first; a failure anywhere below returns nullopt for
// the whole tree, with the failing node's message in *error.
std::optional<Value> fromNode(plist_t node, int depth, std::string* error) {
    // Depth counts from 0 at the root; a node at depth kMaxDepth + 1 is refused, a second guard
    // behind readPropertyList's nesting check.
    if (depth > kMaxDepth) {
        setError(error, "property list nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            // libplist keeps every integer in 64 bits, negative ones in two's complement.
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // The cast back to signed turns 2^64 - 1 into -1, matching how toNode stores negative
            // integers.
            return Value(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // libplist's copying getter aborts on a string with a NUL inside, which a
            // damaged or hostile file can hold; such a string is refused here instead.
            std::uint64_t length = 0;
            // A pointer into the node, not a copy; the length marks where the text ends, so an
            // embedded NUL can be seen.
            const char* text = plist_get_string_ptr(node, &length);
            // A null pointer reads as an empty string, not as an error.
            if (!text) return Value(std::string());
            if (std::memchr(text, 0, length) != nullptr) {
                setError(error, "property list holds a string with a NUL character");
                return std::nullopt;
            }
            return Value(std::string(text, length));
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            // libplist's copy is freed on return, after Data has taken its own bytes; a null copy
            // gives empty Data.
            MallocPtr<char> bytes(raw);
            auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.get());
            return Value(begin ? Data(begin, begin + length) : Data());
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Example: sec 10 and usec 500000 give 10.5 seconds.
            return Value(Date{sec + usec / 1e6});
        }
        case PLIST_ARRAY: {
            Array array;
            std::uint32_t count = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < count; ++i) {
                // Each item sits one level deeper; the first item that fails abandons the whole
                // array.
                auto item = fromNode(plist_array_get_item(node, i), depth + 1, error);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            // Frees the iterator on every exit, including the early return when a child fails.
            MallocPtr<void> iter(it);
            for (;;) {
                char* rawKey = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &rawKey, &child);
                // The key copy is freed on each turn, whether or not the loop goes on.
                MallocPtr<char> key(rawKey);
                // A null child marks the end of the dictionary.
                if (!child) break;
                auto item = fromNode(child, depth + 1, error);
                if (!item) return std::nullopt;
                // A null key is stored as the empty string.
                dict.set(key ? key.get() : "", std::move(*item));
            }
            return Value(std::move(dict));
        }
        default:
            setError(error, "property list holds a value of an unsupported kind");
            return std::nullopt;
    }
}

// Builds a libplist tree from a Value; the returned PlistPtr owns it, and null means failure with
// the reason in *error.
PlistPtr toNode(const Value& value, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        setError(error, "value nested too deeply to write");
        return nullptr;
    }
    switch (value.kind()) {
        case Kind::none:
            setError(error, "a property list cannot hold an empty value");
            return nullptr;
        case Kind::boolean:
            return PlistPtr(plist_new_bool(*value.asBoolean()));
        case Kind::integer:
            // Negative integers go in as their two's-complement bit pattern, so -1 is stored as
            // 2^64 - 1 and fromNode casts it back.
            return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(*value.asInteger())));
        case Kind::real:
            return PlistPtr(plist_new_real(*value.asReal()));
        case Kind::string:
            // libplist takes C strings: a NUL would silently cut the text short.
            if (value.asString()->find('\0') != std::string::npos) {
                setError(error, "a property-list string cannot hold a NUL character");
                return nullptr;
            }
            return PlistPtr(plist_new_string(value.asString()->c_str()));
        case Kind::data: {
            const Data& d = *value.asData();
            return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Kind::date: {
            double seconds = value.asDate()->seconds;
            // libplist keeps the seconds in an int32, so a date outside that range, or one that is
            // not finite, is refused.
            if (!std::isfinite(seconds) || seconds < std::numeric_limits<std::int32_t>::min() ||
                seconds >= std::numeric_limits<std::int32_t>::max()) {
                setError(error, "date out of the range a property list can hold");
                return nullptr;
            }
            // floor keeps the microseconds non-negative: -1.25 becomes -2 seconds and 750000
            // microseconds, which reads back as -1.25.
            double whole = std::floor(seconds);
            return PlistPtr(plist_new_date(static_cast<std::int32_t>(whole),
                                           static_cast<std::int32_t>((seconds - whole) * 1e6)));
        }
        case Kind::array: {
            PlistPtr node(plist_new_array());
            for (const Value& item : *value.asArray()) {
                PlistPtr child = toNode(item, depth + 1, error);
                if (!child) return nullptr;
                // release hands the child to the array; if a later item fails, node frees
                // everything appended so far.
                plist_array_append_item(node.get(), child.release());
            }
            return node;
        }
        case Kind::dictionary: {
            PlistPtr node(plist_new_dict());
            for (const auto& [key, item] : *value.asDictionary()) {
                // The key is passed to libplist as a C string, so a NUL would cut it short.
                if (key.find('\0') != std::string::npos) {
                    setError(error, "a property-list key cannot hold a NUL character");
                    return nullptr;
                }
                PlistPtr child = toNode(item, depth + 1, error);
                if (!child) return nullptr;
                // As with arrays, the dictionary takes ownership of child.
                plist_dict_set_item(node.get(), key.c_str(), child.release());
            }
            return node;
        }
    }
    // Reached only for a kind that none of the cases names; it yields null.
    return nullptr;
}

// Reads XML tags as libplist's parser does: a name ends at white space or an angle bracket,
// and inside a tag, a processing instruction or a document type quoted text is skipped
// whole. Only array and dict tags count; a tag ending in "/>" is an empty container.
class XmlNesting {
  public:
    explicit XmlNesting(std::string_view text) : text_(text) {}

    // Returns the deepest level of array or dict reached, counting an empty container as a level.
    // Example: <plist><dict><array/></dict></plist> gives 2, because dict opens level 1, the empty
    // array reaches 2 without raising depth, and </dict> returns to 0. Every other tag, plist
    // included, counts for nothing.
    std::size_t measure() {
        std::size_t depth = 0;
        std::size_t deepest = 0;
        // Each turn jumps to the next '<'; pos_ then moves just past it.
        while (pos_ < text_.size() && (pos_ = text_.find('<', pos_)) != std::string_view::npos) {
            ++pos_;
            // A processing instruction, such as the XML declaration, ends at the first "?>" found
            // outside quotes.
            if (at("?")) {
                skipPast("?>", true);
            } else if (at("!--")) {
                skipPast("-->", false);
            } else if (at("![CDATA[")) {
                skipPast("]]>", false);
            } else if (at("!")) {
                // A document type, with or without an internal subset.
                const std::size_t end = findOutsideQuotes("[>", pos_);
                // Without '[' the document type ends at its '>', where the next search resumes;
                // with '[' the internal subset runs to "]>" outside quotes.
                pos_ = end;
                if (end < text_.size() && text_[end] == '[') skipPast("]>", true);
            } else {
                const bool closing = at("/");
                if (closing) ++pos_;
                // A tag name with no white space or angle bracket before the end of the text stops
                // the scan.
                const std::size_t nameEnd = text_.find_first_of(" \r\n\t<>", pos_);
                if (nameEnd == std::string_view::npos) break;
                std::string_view name = text_.substr(pos_, nameEnd - pos_);
                // Attributes may hold a quoted '<' or '>', so the tag's end is searched for
                // outside quotes.
                const std::size_t end =
                    text_[nameEnd] == '>' ? nameEnd : findOutsideQuotes("<>", nameEnd);
                if (end >= text_.size()) break;
                const bool empty = text_[end] == '>' && text_[end - 1] == '/';
                // In <array/> the name runs up to '>' and reads "array/"; dropping the slash gives
                // "array".
                if (empty && name.ends_with('/')) name.remove_suffix(1);
                // A tag cut short by '<' is an error to libplist; the '<' starts the next.
                pos_ = text_[end] == '>' ? end + 1 : end;
                if (name != "array" && name != "dict") continue;
                if (closing) {
                    // A stray closing tag at depth 0 is ignored, so depth never wraps below zero.
                    if (depth > 0) --depth;
                } else {
                    // An empty container is a level of the tree too, with nothing below it.
                    deepest = std::max(deepest, depth + 1);
                    if (!empty) ++depth;
                }
            }
        }
        return deepest;
    }

  private:
    // False once pos_ is past the end, since the remaining text is then empty.
    bool at(std::string_view prefix) const { return text_.substr(pos_).starts_with(prefix); }

    // The first of chars at or after from, quoted text skipped; the end when there is none.
    std::size_t findOutsideQuotes(std::string_view chars, std::size_t from) const {
        // An opening quote jumps to its partner; an unmatched quote swallows the rest of the text.
        for (std::size_t i = from; i < text_.size(); ++i) {
            if (text_[i] == '"') {
                i = text_.find('"', i + 1);
                if (i == std::string_view::npos) return text_.size();
            } else if (chars.find(text_[i]) != std::string_view::npos) {
                return i;
            }
        }
        return text_.size();
    }

    // Moves pos_ past the next end marker, or to the end of the text when none is found. With
    // quotes on, only the marker's first character is searched for outside quotes and the full
    // marker is checked there; on a mismatch the search resumes one character later.
    void skipPast(std::string_view end, bool quotes) {
        std::size_t at = pos_;
        for (;;) {
            at = quotes ? findOutsideQuotes(end.substr(0, 1), at) : text_.find(end, at);
            if (at >= text_.size() || text_.substr(at).starts_with(end)) break;
            ++at;
        }
        pos_ = at >= text_.size() ? text_.size() : at + end.size();
    }

    // A view, so the measured text must outlive the measurer.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Binary lists start with this eight-byte signature; XML text does not.
bool isBinary(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kMagic = "bplist00";
    return bytes.size() >= kMagic.size() &&
           std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0;
}

// Reads size bytes as an unsigned big-endian number: {0x01, 0x02} gives 258. Callers pass sizes
// from 1 to 8, which fit in 64 bits.
std::uint64_t bigEndian(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// Follows a binary list's references from its root object without recursion, with the
// height and node count of every object kept once found, so shared objects cost once.
std::size_t binaryNesting(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    // The header and trailer alone take 40 bytes, so anything shorter cannot be followed.
    if (bytes.size() < kHeader + kTrailer) return kUnmeasurable;
    const std::size_t objectsEnd = bytes.size() - kTrailer;
    const std::uint8_t* trailer = bytes.data() + objectsEnd;
    const std::size_t offsetSize = trailer[6], refSize = trailer[7];
    const std::uint64_t count = bigEndian(trailer + 8, 8), root = bigEndian(trailer + 16, 8),
                        table = bigEndian(trailer + 24, 8);
    // Every offset-table entry must fit before the trailer: with offsetSize 1, table at 100 and
    // objectsEnd at 110, at most 10 objects are allowed. Widths of 1 to 8 keep bigEndian inside 64
    // bits.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 ||
        root >= count || table < kHeader || table > objectsEnd ||
        count > (objectsEnd - table) / offsetSize)
        return kUnmeasurable;

    // An object's references: keys then values for a dictionary, items for an array or set.
    struct Refs {
        bool container = false;
        std::size_t at = 0;
        std::uint64_t count = 0;
    };
    // Reads an object's marker through the offset table. Objects that are neither text nor
    // containers get empty refs and height 0; false means the object cannot be followed, or it is
    // text that holds a NUL unit.
    auto refsOf = [&](std::uint64_t object, Refs& refs) {
        const std::uint64_t offset =
            bigEndian(bytes.data() + table + object * offsetSize, offsetSize);
        if (offset < kHeader || offset >= objectsEnd) return false;
        const std::uint8_t marker = bytes[offset];
        const unsigned kind = marker >> 4;
        refs = {};
        const bool text = kind == 0x5 || kind == 0x6;
        // Only kinds 0xA to 0xD carry references; every other kind is a leaf.
        if (!text && kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return true;
        std::uint64_t items = marker & 0x0F;
        std::size_t at = offset + 1;
        // A low nibble of 15 means the count follows as its own number: one byte with 1 in its
        // high nibble and a low nibble n of at most 3, then 2^n bytes. For example, 0x11 is
        // followed by two bytes.
        if (items == 0x0F) {
            if (at >= objectsEnd || bytes[at] >> 4 != 0x1 || (bytes[at] & 0x0F) > 3) return false;
            const std::size_t size = std::size_t{1} << (bytes[at] & 0x0F);
            if (size > objectsEnd - at - 1) return false;
            items = bigEndian(bytes.data() + at + 1, size);
            at += 1 + size;
        }
        if (text) {
            // libplist aborts on a string or key holding a NUL character.
            const std::size_t unit = kind == 0x6 ? 2 : 1;
            if (items > (objectsEnd - at) / unit) return false;
            for (std::size_t i = 0; i < items; ++i) {
                const std::uint8_t* c = bytes.data() + at + i * unit;
                // A unit whose bytes are all zero is a NUL character: one byte for kind 0x5, two
                // bytes for kind 0x6.
                if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
            }
            return true;
        }
        if (kind == 0xD) {
            // Checked before doubling so the product cannot overflow; a dictionary lists its keys
            // and then its values.
            if (items > objectsEnd) return false;
            items *= 2;
        }
        // Every reference must lie before the trailer.
        if (items > (objectsEnd - at) / refSize) return false;
        refs = {true, at, items};
        return true;
    };

    // kOnPath marks objects on the current descent, so meeting one again means a cycle; kDone
    // objects reuse their stored height and node count.
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<std::uint32_t> height(count, 0);
    // A shared child is counted once for each reference to it, because libplist builds a node for
    // each one.
    std::vector<std::uint64_t> nodes(count, 0);
    struct Frame {
        std::uint64_t object;
        Refs refs;
        std::uint64_t next = 0;
        std::uint32_t height = 0;
        // Starts at 1, for the object itself.
        std::uint64_t nodes = 1;
    };
    std::vector<Frame> path;
    // Pushes a frame only for an object whose references can be read; otherwise the caller answers
    // kUnmeasurable.
    auto enter = [&](std::uint64_t object) {
        Frame frame{object, {}};
        if (!refsOf(object, frame.refs)) return false;
        state[object] = kOnPath;
        path.push_back(frame);
        return true;
    };
    if (!enter(root)) return kUnmeasurable;
    // An iterative depth-first walk: the frame at the back is the current object, and next is the
    // index of its next reference to follow.
    while (!path.empty()) {
        // Deeper than the limit needs no exact figure.
        if (path.size() > kMaxPropertyListDepth) return kMaxPropertyListDepth + 1;
        Frame& frame = path.back();
        if (frame.next < frame.refs.count) {
            const std::uint64_t child =
                bigEndian(bytes.data() + frame.refs.at + frame.next * refSize, refSize);
            ++frame.next;
            // An index past the object count, or a reference back to an object still on the path,
            // makes the list unmeasurable.
            if (child >= count || state[child] == kOnPath) return kUnmeasurable;
            if (state[child] == kUnseen) {
                if (!enter(child)) return kUnmeasurable;
                continue;
            }
            // A child that is already finished adds its stored height and node count without being
            // walked again.
            frame.height = std::max(frame.height, height[child]);
            frame.nodes += nodes[child];
        } else {
            // Copied before pop_back, which would invalidate the reference.
            const Frame done = frame;
            path.pop_back();
            state[done.object] = kDone;
            // A container stands one level above its tallest child, so a dictionary holding an
            // array measures 2, the same as the XML count.
            height[done.object] = done.height + (done.refs.container ? 1 : 0);
            nodes[done.object] = done.nodes;
            // Example: a child of 2^20 nodes referenced three times pushes its parent past 2^21,
            // and the list is refused.
            if (done.nodes > kMaxBinaryNodes) return kUnmeasurable;
            if (!path.empty()) {
                path.back().height = std::max(path.back().height, height[done.object]);
                path.back().nodes += done.nodes;
            }
        }
    }
    return height[root];
}

}  // namespace

// The binary test comes first because binary lists normally contain NUL bytes. Text with a NUL
// byte, or binary structure that cannot be followed, answers kUnmeasurable; empty text measures 0.
std::size_t propertyListNesting(std::span<const std::uint8_t> bytes) {
    if (isBinary(bytes)) return binaryNesting(bytes);
    // No XML text holds a NUL byte, and libplist aborts on a string or key holding one.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return kUnmeasurable;
    return XmlNesting(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .measure();
}

std::optional<Value> readPropertyList(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        setError(error, "empty property list");
        return std::nullopt;
    }
    // plist_from_memory takes a 32-bit length, so larger input is refused before the cast below.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, "property list too large");
        return std::nullopt;
    }
    // Nesting is measured before libplist parses, so its recursive parser never meets a list
    // deeper than the limit.
    const std::size_t nesting = propertyListNesting(bytes);
    if (nesting == kUnmeasurable) {
        // A NUL in non-binary bytes gets its own message; any other unmeasurable input is reported
        // as invalid.
        setError(error, !isBinary(bytes) && std::memchr(bytes.data(), 0, bytes.size()) != nullptr
                            ? "property list holds a NUL character"
                            : "not a valid property list");
        return std::nullopt;
    }
    if (nesting > kMaxPropertyListDepth) {
        setError(error, "property list nested too deeply");
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()), &raw);
    PlistPtr root(raw);
    if (!root) {
        setError(error, "not a valid property list");
        return std::nullopt;
    }
    return fromNode(root.get(), 0, error);
}

// Same as the byte-span overload, applied to the string's characters.
std::optional<Value> readPropertyList(std::string_view bytes, std::string* error) {
    return readPropertyList(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error);
}

// Reads a whole regular file of at most maxBytes bytes; anything else fails, with a message that
// names path.
std::optional<Data> readFileBytes(const std::filesystem::path& path, std::string* error,
                                  std::size_t maxBytes) {
    // Checked before opening too: opening a FIFO or a device can block or act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        setError(error, "cannot open " + path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    auto refuse = [&](const struct stat& found) {
        if (!S_ISREG(found.st_mode)) {
            setError(error, path.string() + " is not a regular file");
            return true;
        }
        if (static_cast<std::uint64_t>(found.st_size) > maxBytes) {
            setError(error,
                     path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
            return true;
        }
        return false;
    };
    if (refuse(st)) return std::nullopt;
    // O_NONBLOCK: should the name have become a FIFO since, opening it does not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        setError(error, "cannot open " + path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Closes the descriptor on every return after a successful open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Checked again on the open descriptor, so a name replaced by a FIFO, a device or a larger
    // file between stat and open is still refused.
    if (::fstat(fd, &st) != 0) {
        setError(error, "cannot read " + path.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    if (refuse(st)) return std::nullopt;
    // The file may grow while it is read: one byte more than allowed shows that.
    Data bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    // Example: maxBytes 100 and st_size 100 give a 101-byte buffer; if the file has grown and a
    // read fills it, used reaches 101, which exceeds 100, and the file is refused. A file reported
    // as 0 bytes starts with a 1-byte buffer that doubles as needed.
    for (;;) {
        if (used == bytes.size()) {
            if (used > maxBytes) {
                setError(error,
                         path.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
                return std::nullopt;
            }
            // Growth is capped at maxBytes + 1, so the next time the buffer fills, the check above
            // trips.
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            setError(error, "cannot read " + path.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Trims the spare byte and any unfilled growth.
    bytes.resize(used);
    return bytes;
}

// Uses readFileBytes' default size limit; read failures already name the path, and parse failures
// get the path added here.
std::optional<Value> readPropertyListFile(const std::filesystem::path& path, std::string* error) {
    auto bytes = readFileBytes(path, error);
    if (!bytes) return std::nullopt;
    std::string why;
    auto value = readPropertyList(*bytes, &why);
    if (!value) setError(error, path.string() + ": " + why);
    return value;
}

std::optional<Data> writePropertyList(const Value& value, PropertyListFormat format,
                                      std::string* error) {
    PlistPtr root = toNode(value, 0, error);
    if (!root) return std::nullopt;
    char* raw = nullptr;
    std::uint32_t length = 0;
    // Any format other than Xml is written as binary.
    if (format == PropertyListFormat::Xml)
        plist_to_xml(root.get(), &raw, &length);
    else
        plist_to_bin(root.get(), &raw, &length);
    // libplist allocates the serialised bytes with malloc; they are freed here after Data has
    // copied them.
    MallocPtr<char> out(raw);
    if (!out) {
        setError(error, "property list could not be serialised");
        return std::nullopt;
    }
    auto* begin = reinterpret_cast<const std::uint8_t*>(out.get());
    return Data(begin, begin + length);
}

bool writePropertyListFile(const std::filesystem::path& path, const Value& value,
                           PropertyListFormat format, std::string* error) {
    auto bytes = writePropertyList(value, format, error);
    if (!bytes) return false;
    std::filesystem::path temp = path;
    // The temporary file sits beside the target with the process ID in its name, so the rename
    // below stays within one directory.
    temp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        out.flush();
        // Checked after flush, so a failed write or flush is caught before the rename, and the
        // partial temporary file is removed.
        if (!out) {
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            setError(error, "cannot write " + path.string());
            return false;
        }
    }
    std::error_code ec;
    // rename replaces the target in one step, so readers see either the old file or the whole new
    // one.
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        // On failure the temporary file is removed and the target is left as it was.
        std::filesystem::remove(temp, ec);
        setError(error, "cannot replace " + path.string());
        return false;
    }
    return true;
}

}  // namespace qor::core
