// Feeds arbitrary bytes to one AppleTalk frame parser (chosen at build time) and checks that
// what it accepts is consistent with what arrived; the sanitizers catch any read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "Wire.h"

using namespace qor::appletalk;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView in(data, size);
#if QOR_FUZZ_PARSER == 1  // LLAP
    if (auto f = parseLlap(in)) check(f->payload.size() + kLlapHeader == size);
#elif QOR_FUZZ_PARSER == 2  // DDP, both header forms, then what it carries
    if (auto f = parseLlap(in)) {
        if (auto d = parseDdp(*f, 7)) {
            check(d->data.size() <= f->payload.size());
            // Building it again gives a datagram that reads back the same.
            const Bytes again = makeDdpFrame(*d, !d->longHeader, f->dst, f->src);
            auto back = parseDdp(*parseLlap(again), 7);
            check(back && back->data == d->data && back->type == d->type);
            (void)parseRtmpHead(d->data);
        }
    }
#elif QOR_FUZZ_PARSER == 3  // NBP
    if (auto p = parseNbp(in)) {
        check(p->tuples.size() <= 15);
        for (const auto& t : p->tuples) {
            check(t.object.size() <= kNbpMaxName && t.type.size() <= kNbpMaxName);
            (void)nbpMatches(t.object, t.type);
        }
        check(makeNbp(*p).size() <= size);
    }
#elif QOR_FUZZ_PARSER == 4  // ATP
    if (auto p = parseAtp(in)) {
        check(p->data.size() + kAtpHeader == size);
        check(makeAtp(*p) == Bytes(data, data + size));
    }
#elif QOR_FUZZ_PARSER == 5  // ZIP: a reply's names, as many as its first byte says
    if (size > 0) {
        if (auto names = parseNames(in.subspan(1), data[0])) {
            size_t used = 0;
            for (const auto& n : *names) used += 1 + n.size();
            check(used <= size - 1);
        }
    }
#elif QOR_FUZZ_PARSER == 6  // PAP: open reply and status
    if (auto r = parsePapOpenReply(in)) check(r->status.size() <= 255);
    if (auto s = parsePapStatus(in)) check(s->size() + 5 <= size);
#else
#error "QOR_FUZZ_PARSER names the parser"
#endif
    return 0;
}
