// The AppleTalk library's calls, on the process's node.
#include "AppleTalk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Node.h"

namespace qor::appletalk {

namespace {

// Guards theNode and tried, which every call reaches through defaultNode and which useLink and
// resetDefaultNode replace.
std::mutex defaultMutex;
std::unique_ptr<Node> theNode;
// Set once a start from the environment has been tried, so a failure is reported once and not
// retried until resetDefaultNode.
bool tried = false;

std::string text(const at_nvestr& s) {
    // The length is capped at 32, so a length byte above 32 cannot read past str.
    return std::string(reinterpret_cast<const char*>(s.str),
                       std::min<size_t>(s.len, NBP_NVE_STR_SIZE));
}

void setName(at_nvestr& out, std::string_view in) {
    // Cuts at 32 bytes: a 40-byte input gives len 32 and only its first 32 bytes.
    out.len = static_cast<uint8_t>(std::min<size_t>(in.size(), NBP_NVE_STR_SIZE));
    std::memcpy(out.str, in.data(), out.len);
}

Address address(const at_inet& a) {
    return {a.net, a.node, a.socket};
}

}  // namespace

Node* defaultNode() {
    std::lock_guard lock(defaultMutex);
    // After a failed attempt this returns null without retrying; the returned node stays owned
    // here until useLink or resetDefaultNode replaces it.
    if (theNode || tried) return theNode.get();
    tried = true;
    std::string error;
    auto target = udpTargetFromEnvironment(error);
    // An environment that names no target leaves the reason in error and skips opening a link.
    auto link = target ? openUdpLink(*target, error) : nullptr;
    if (!link) {
        std::fprintf(stderr, "AppleTalk: no link: %s\n", error.c_str());
        return nullptr;
    }
    auto node = std::make_unique<Node>(std::move(link));
    if (!node->start()) {
        std::fprintf(stderr, "AppleTalk: no free node address on the link\n");
        return nullptr;
    }
    theNode = std::move(node);
    return theNode.get();
}

bool useLink(std::unique_ptr<Link> link, uint32_t seed) {
    // The node is started before the lock is taken, so other callers are not held up while it
    // claims an address.
    auto node = std::make_unique<Node>(std::move(link), Timing{}, seed);
    const bool started = node->start();
    std::lock_guard lock(defaultMutex);
    // Marks the environment as tried, so a failed start here leaves every call failing until
    // resetDefaultNode, instead of falling back to the environment.
    tried = true;
    theNode = started ? std::move(node) : nullptr;
    return started;
}

void resetDefaultNode() {
    std::lock_guard lock(defaultMutex);
    theNode.reset();
    tried = false;
}

int zip_getmyzone(const char*, at_nvestr* zone) {
    Node* node = defaultNode();
    const auto name = node ? node->myZone() : std::nullopt;
    // The node is started even when zone is null; the call then still fails.
    if (!name || !zone) return -1;
    setName(*zone, *name);
    return 0;
}

int zip_getzonelist(const char*, int* context, uint8_t* buffer, int size) {
    Node* node = defaultNode();
    if (!node || !context || !buffer || size <= 0) return -1;
    // The node advances *context in place, so the caller passes the same int back to get the next
    // names.
    return node->zoneList(*context, buffer, static_cast<size_t>(size));
}

int nbp_make_entity(at_entity* entity, const char* object, const char* type, const char* zone) {
    if (!entity || !object || !type || !zone) return -1;
    setName(entity->object, object);
    setName(entity->type, type);
    setName(entity->zone, zone);
    return 0;
}

int nbp_lookup(const at_entity* entity, at_nbptuple* buffer, int max, const at_retry* retry) {
    Node* node = defaultNode();
    if (!node || !entity || !buffer || max <= 0) return -1;
    // Without retry settings the defaults apply: a 1-second interval and 1 transmission.
    const at_retry r = retry ? *retry : at_retry{};
    NbpTuple wanted;
    wanted.object = text(entity->object);
    wanted.type = text(entity->type);
    wanted.zone = text(entity->zone);
    std::vector<NbpTuple> found;
    // The interval becomes milliseconds with at least 1 second, so an interval of 0 gives 1000 ms;
    // negative retries become 0.
    const int n = node->lookup(wanted, found, static_cast<size_t>(max),
                               int64_t{std::max<int16_t>(r.interval, 1)} * 1000,
                               std::max<int16_t>(r.retries, 0));
    for (size_t i = 0; i < found.size(); ++i) {
        at_nbptuple& t = buffer[i];
        t.enu_addr = {found[i].address.net, found[i].address.node, found[i].address.socket};
        t.enu_enum = found[i].enumerator;
        setName(t.enu_entity.object, found[i].object);
        setName(t.enu_entity.type, found[i].type);
        setName(t.enu_entity.zone, found[i].zone);
    }
    // Returns the node's count rather than the size of found.
    return n;
}

int pap_open(const at_nbptuple* tuple) {
    Node* node = defaultNode();
    if (!node || !tuple) return -1;
    return node->papOpen(address(tuple->enu_addr));
}

int pap_write(int conn, const void* data, int length, int eof, int flush) {
    Node* node = defaultNode();
    // A zero length with null data is accepted, such as a write that only carries eof.
    if (!node || length < 0 || (length > 0 && !data)) return -1;
    return node->papWrite(conn, static_cast<const uint8_t*>(data), static_cast<size_t>(length),
                          eof != 0, flush != 0);
}

int pap_read(int conn, void* buffer, int length) {
    Node* node = defaultNode();
    if (!node || length < 0 || (length > 0 && !buffer)) return -1;
    return node->papRead(conn, static_cast<uint8_t*>(buffer), static_cast<size_t>(length));
}

int pap_close(int conn) {
    Node* node = defaultNode();
    return node ? node->papClose(conn) : -1;
}

int pap_status(const at_nbptuple* tuple, std::string& status) {
    Node* node = defaultNode();
    const auto s = node && tuple ? node->papStatus(address(tuple->enu_addr)) : std::nullopt;
    if (!s) return -1;
    status = *s;
    return 0;
}

namespace {

// Converts with iconv, leaving out what the target set cannot hold.
std::string convert(const char* to, const char* from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    // A conversion iconv cannot open gives an empty text.
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Four bytes per input byte covers both directions: a UTF-8 character maps to at most one Mac
    // Roman byte, and a Mac Roman byte to at most 3 UTF-8 bytes.
    std::string out(in.size() * 4, '\0');
    auto* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
        // Only bad or cut-off input is skipped; any other error, such as a full output buffer,
        // ends the conversion with what was written so far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // A bad multi-byte UTF-8 character is dropped one byte at a time, as each following byte
        // also fails.
        ++inPtr;  // skip the byte that cannot be taken
        --inLeft;
    }
    iconv_close(cd);
    // Trims the buffer to the bytes actually written.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

at_nvestr nameFromText(std::string_view text) {
    at_nvestr name;
    // Mac Roman is one byte per character, so setName's 32-byte cut always falls between
    // characters; a failed conversion gives an empty name.
    setName(name, convert("MACINTOSH", "UTF-8", text));
    return name;
}

std::string textFromName(const at_nvestr& name) {
    return convert("UTF-8", "MACINTOSH", text(name));
}

const char* at_error_string(int status) {
    // Only 0, 1 and -1 have their own texts; any other status gives the generic text.
    switch (status) {
        case 0:
            return "success";
        case 1:
            return "failed";
        case -1:
            return "no answer from the AppleTalk peer";
        default:
            return "AppleTalk error";
    }
}

}  // namespace qor::appletalk
