#include "api/StoredFileBody.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace fishtap {

bool ReadInPieces(Database::FileReader& reader, const std::function<void(std::string_view)>& piece) {
    std::string bytes;
    for (uint64_t offset = 0; offset < reader.Size(); offset += bytes.size()) {
        bytes.clear();
        if (reader.Read(offset, kStoredPiece, bytes) != Database::Result::Done) return false;
        if (bytes.empty()) return false;  // a part shorter than its length: never read past it
        piece(bytes);
    }
    return true;
}

bool ProducedBody::Measure() {
    producer_->Restart();
    size_ = 0;
    std::string out;
    for (;;) {
        out.clear();
        const Step step = producer_->Next(out);
        if (step == Step::Failed) return false;
        size_ += out.size();
        if (step == Step::End) break;
    }
    producer_->Restart();
    measured_ = true;
    made_ = 0;
    ready_.clear();
    ended_ = false;
    return true;
}

bool ProducedBody::Read(uint64_t offset, size_t max, std::string& out) {
    // The answer is read from its start to its end, one piece after the other.
    if (offset != made_) {
        fmt::print(stderr, "a made answer was asked for byte {} after {} bytes\n", offset, made_);
        return false;
    }
    try {
        while (ready_.size() < max && !ended_) {
            const Step step = producer_->Next(ready_);
            if (step == Step::Failed) return false;
            ended_ = step == Step::End;
        }
    } catch (const std::exception& e) {
        fmt::print(stderr, "an answer could not be made while it was sent: {}\n", e.what());
        return false;
    }
    if (!measured_ && ready_.empty()) return true;  // the end of a chunked answer
    const uint64_t made = made_ + ready_.size();
    if (measured_ && (made > size_ || (ended_ && made != size_) || ready_.empty())) {
        fmt::print(stderr, "a made answer came out longer or shorter than the {} bytes it was measured at\n",
                   size_);
        return false;
    }
    const size_t n = std::min(max, ready_.size());
    out.append(ready_, 0, n);
    ready_.erase(0, n);
    made_ += n;
    return true;
}

}  // namespace fishtap
