#pragma once
// Answers made from what the store keeps, read from it a piece at a time while they are sent, so that what a
// download holds is a piece and not the upload: a long run's tables are tens of megabytes, and several may be
// read at once.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/HttpMessage.h"
#include "store/Database.h"

namespace fishtap {

// How much of a stored part is read at a time.
inline constexpr size_t kStoredPiece = 256 * 1024;

// Hands every piece of a stored part to `piece`, in order from its start; false when one could not be read
// (the store has logged why).
bool ReadInPieces(Database::FileReader& reader, const std::function<void(std::string_view)>& piece);

// An upload's file part as an answer's body, read from the store piece by piece while it is sent.
class StoredFileBody final : public BodySource {
  public:
    explicit StoredFileBody(std::unique_ptr<Database::FileReader> reader) : reader_(std::move(reader)) {}

    uint64_t Size() const override { return reader_->Size(); }
    bool Read(uint64_t offset, size_t max, std::string& out) override {
        return reader_->Read(offset, max, out) == Database::Result::Done;
    }

  private:
    std::unique_ptr<Database::FileReader> reader_;
};

// An answer's body that is made while it is sent (a table converted row by row, a document around an
// upload's long parts) by a producer that can begin again from its start. For a Content-Length, Measure()
// runs the producer through once and counts what it makes; what is sent is a second run, which must make the
// same bytes (a stored upload never changes). Without Measure() the length is known only at the end and the
// answer goes chunked (see BodySource), made in one run. Either way what is held is what one step of the
// producer makes.
class ProducedBody final : public BodySource {
  public:
    enum class Step { More, End, Failed };
    class Producer {
      public:
        virtual ~Producer() = default;
        // Back to the beginning of the body.
        virtual void Restart() = 0;
        // Appends the next bytes of the body to out (any number, also none): More while there are more,
        // End once there are none, Failed when they could not be made (after logging why). What it throws
        // comes out of Measure().
        virtual Step Next(std::string& out) = 0;
    };

    explicit ProducedBody(std::unique_ptr<Producer> producer) : producer_(std::move(producer)) {}

    // The first run, for the length; false when the producer failed. Call it once, before the answer goes.
    bool Measure();

    uint64_t Size() const override { return measured_ ? size_ : kUnknownSize; }
    bool Read(uint64_t offset, size_t max, std::string& out) override;

  private:
    std::unique_ptr<Producer> producer_;
    bool measured_ = false;
    uint64_t size_ = 0;
    uint64_t made_ = 0;   // bytes of the second run handed out so far
    std::string ready_;   // made and not yet handed out
    bool ended_ = false;  // the producer has said End
};

}  // namespace fishtap
