// A node on a link where every frame that arrives comes from the fuzzer: whatever a hostile
// network sends, every call returns within its bound and nothing is read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "Node.h"

using namespace qor::appletalk;

namespace {

// Hands out the input as frames, each a length byte and that many bytes, and lets time pass.
class ScriptedLink : public Link {
public:
    ScriptedLink(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void send(ByteView) override {}
    std::optional<Bytes> receive(int64_t deadline) override {
        if (pos_ >= size_ || ++count_ > 100000) {
            now_ = std::max(now_, deadline);
            return std::nullopt;
        }
        const size_t n = std::min<size_t>(data_[pos_], size_ - pos_ - 1);
        Bytes frame(data_ + pos_ + 1, data_ + pos_ + 1 + n);
        pos_ += 1 + n;
        now_ += 10;
        return frame;
    }
    int64_t now() override { return now_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int64_t now_ = 0;
    size_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Timing timing;
    timing.papBusyLimit = 10000;
    timing.papConnectionTimeout = 10000;
    timing.papWriteLimit = 20000;
    Node node(std::make_unique<ScriptedLink>(data, size), timing, 1);
    if (!node.start()) return 0;
    std::vector<NbpTuple> found;
    NbpTuple wanted{{}, 0, "=", "Quorvan Print Server", "*"};
    node.lookup(wanted, found, 20, 1000, 1);
    (void)node.myZone();
    uint8_t buffer[579];
    int context = 1;
    for (int i = 0; i < 30 && context != 0; ++i)
        if (node.zoneList(context, buffer, sizeof buffer) < 0) break;
    const int64_t start = node.link().now();
    const int conn = node.papOpen({1, 130, 129});
    if (conn >= 0) {
        const uint8_t block[512] = {};
        node.papWrite(conn, block, sizeof block, false, false);
        node.papWrite(conn, nullptr, 0, true, true);
        uint8_t reply[512];
        node.papRead(conn, reply, sizeof reply);
        node.papClose(conn);
    }
    // Every wait above has its bound; together they stay well within this.
    if (node.link().now() - start > 3600000) std::abort();
    return 0;
}
