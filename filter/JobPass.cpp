// The job pass over the input lines, with the cover page and collated-copies insertions.
#include "JobPass.h"

#include <poll.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "JobRoutingOptions.h"
#include "pjlCreation.h"

namespace qor {
namespace {

// A plain byte comparison; an empty prefix matches any line.
bool startsWith(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() &&
           std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

// Only ASCII letters are folded, so "TRUE" and "True" equal "true" while every other byte must
// match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

}  // namespace

// The block is never smaller than 2048 bytes. A refill only happens with fewer than kLineLength
// bytes unfinished, so after those are kept the read still has room for at least 1025 new bytes.
LineReader::LineReader(int fd, std::function<void()> beforeBlock, size_t blockSize)
    : fd_(fd),
      beforeBlock_(std::move(beforeBlock)),
      // The slack after the block lets the terminator search read whole 64-byte spans.
      buffer_(std::max(blockSize, 2 * kLineLength) + kMaskSpan),
      pos_(buffer_.data()),
      end_(buffer_.data()),
      maskBase_(buffer_.data()) {}

// All 64 bytes from base are loaded whatever end_ is; the slack keeps the loads inside the buffer.
uint64_t LineReader::terminatorMask(const char* base) const {
    uint64_t mask = 0;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Four 16-byte compares each give a 16-bit movemask, shifted into bits 0-15, 16-31, 32-47 and
    // 48-63.
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 16 * part));
        const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits)))
                << (16 * part);
    }
#else
    for (int i = 0; i < kMaskSpan; ++i) {
        if (base[i] == '\n' || base[i] == '\r') mask |= uint64_t{1} << i;
    }
#endif
    // Bytes past end_ may be stale data from an earlier block, so their bits are cleared. With 10
    // valid bytes the mask is ANDed with 0x3FF; with 0 valid bytes the mask is 0. The full-span
    // case avoids a shift by 64.
    const ptrdiff_t valid = end_ - base;
    return valid >= kMaskSpan ? mask : mask & ((uint64_t{1} << valid) - 1);
}

void LineReader::refill() {
    // This must run before the memmove. JobPass flushes its pending span here, and that span
    // points into the buffer that the move overwrites.
    if (beforeBlock_) beforeBlock_();
    // The unfinished bytes move to the front of the buffer, so every line view returned earlier
    // becomes invalid.
    const size_t kept = static_cast<size_t>(end_ - pos_);
    std::memmove(buffer_.data(), pos_, kept);
    pos_ = buffer_.data();
    end_ = pos_ + kept;
    // A cached zero-byte position refers to the bytes' old places.
    nulValid_ = false;
    for (;;) {
        // The read stops kMaskSpan bytes short of the end of the buffer, keeping the slack that
        // terminatorMask reads into.
        const ssize_t n = ::read(fd_, buffer_.data() + kept, buffer_.size() - kMaskSpan - kept);
        if (n < 0 && errno == EINTR) continue;
        // A non-blocking input: wait for data rather than take "not yet" for a failure.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd_, POLLIN))
            continue;
        // Once an error is stored, nextLine returns false at once, even with unread bytes still in
        // the buffer.
        if (n < 0) {
            readError_ = errno;
        } else if (n == 0) {
            // At the end of the input, nextLine hands out whatever remains as a last line without
            // a terminator.
            eof_ = true;
        } else {
            end_ += n;
        }
        // The kept bytes held no terminator, or nextLine would have cut a line there, so the new
        // mask can start at pos_. One read is done per call, even a short one.
        maskBase_ = pos_;
        termMask_ = terminatorMask(pos_);
        return;
    }
}

JobPass::JobPass(const JobPassSettings& settings, CoverPageFn coverPage, OutputSink& out,
                 OutputSink* inputLog, OutputSink* outputLog)
    : settings_(settings),
      coverPage_(std::move(coverPage)),
      out_(out),
      inputLog_(inputLog),
      outputLog_(outputLog) {
    // Exact, case-sensitive comparisons; any other routing mode makes neither insertion.
    fax_ = settings_.routingMode && *settings_.routingMode == jr::kModeFax;
    verify_ = settings_.routingMode && *settings_.routingMode == jr::kModeVerify;
    // Built once per job. The copy count is inserted as given: "3" gives "<< /CollatedCopies 3 >>
    // setuserparams".
    collateBlock_ = "%!\n%Set collate copies = copy:\n<< /CollatedCopies " +
                    settings_.collatedCopies + " >> setuserparams\n%EndUserSetup\n";
}

bool JobPass::coverOn() const {
    return settings_.coverFlag && equalsIgnoringCase(*settings_.coverFlag, "true");
}

// The pending span is written first, so inserted bytes land after the lines that came before them.
// The output log gets the bytes even when standard output has failed.
bool JobPass::emit(std::string_view bytes) {
    if (!flushSpan()) return false;
    if (outputLog_ != nullptr) outputLog_->write(bytes);
    if (!out_.write(bytes)) ok_ = false;
    return ok_;
}

bool JobPass::flushSpan() {
    if (spanBegin_ == spanEnd_) return ok_;
    const std::string_view span(spanBegin_, static_cast<size_t>(spanEnd_ - spanBegin_));
    // Cleared before writing, so a failure cannot make the same span be written twice.
    spanBegin_ = spanEnd_ = nullptr;
    if (outputLog_ != nullptr) outputLog_->write(span);
    if (!out_.write(span)) ok_ = false;
    return ok_;
}

bool JobPass::flushAll() {
    flushSpan();
    if (inputLog_ != nullptr) inputLog_->flush();
    if (outputLog_ != nullptr) outputLog_->flush();
    if (!out_.flush()) ok_ = false;
    return ok_;
}

void JobPass::passThrough(std::string_view line) {
    // A line that starts exactly where the span ends extends it. Lines at bytes 0–10 and 10–25
    // become one 25-byte write. Any other line first writes the pending span and then starts a new
    // one.
    if (line.data() != spanEnd_ || spanBegin_ == spanEnd_) {
        flushSpan();
        spanBegin_ = line.data();
    }
    spanEnd_ = line.data() + line.size();
}

void JobPass::processLine(std::string_view line, bool hasZero) {
    // Every examined line goes to the input log before any decision, including lines that are
    // dropped.
    if (inputLog_ != nullptr) inputLog_->write(line);
    // A line holding a zero byte is passed on unchanged and is never taken for a marker or PJL.
    if (hasZero) {
        passThrough(line);
        return;
    }
    if (fax_ && startsWith(line, "%%EndSetup")) {
        // Written here, once, so that the cover page follows it directly.
        emit(line);
        // The cover page is drawn through emit, after the %%EndSetup line that was just written.
        // The flush then hands both to the output together.
        if (coverOn() && coverPage_)
            coverPage_([this](std::string_view bytes) { return emit(bytes); });
        flushAll();
        return;
    }
    if (verify_ && startsWith(line, "%RBINumCopies: ")) {
        // The block begins with "%!", so the line it now heads is never taken for PJL.
        emit(collateBlock_);
        passThrough(line);
        flushAll();
        return;
    }
    // UEL and @PJL lines are dropped: they reach neither standard output nor the output log.
    if (startsWith(line, kUEL) || startsWith(line, "@PJL")) return;
    passThrough(line);
}

bool JobPass::run(int inputFd, size_t blockSize) {
    // flushAll runs before each read that may block, which is what empties the buffer-backed span
    // before refill moves the buffer.
    LineReader reader(
        inputFd, [this] { flushAll(); }, blockSize);
    std::string_view line;
    // The loop stops at the first failed write, and at the end of the input or a read error.
    while (ok_ && reader.nextLine(line)) {
        // Only a line that begins with '%', '@' or ESC can be a marker or PJL; any other
        // is passed on as it is, whatever it holds.
        const char first = line.front();
        // This fast path is taken only without an input log, because processLine is what writes
        // the input log. Its first branch is passThrough's extend case, written inline.
        if (inputLog_ == nullptr && first != '%' && first != '@' && first != '\x1b') {
            if (line.data() == spanEnd_ && spanBegin_ != spanEnd_) {
                spanEnd_ += line.size();
            } else {
                passThrough(line);
            }
        } else {
            processLine(line, reader.hasZero(line));
        }
    }
    // The last span is written and the reader's error kept for readError(). The result is false
    // for either a write failure or a read failure.
    flushSpan();
    readError_ = reader.readError();
    return ok_ && readError_ == 0;
}

}  // namespace qor
