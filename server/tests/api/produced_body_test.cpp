// A body made while it is sent: what the HTTP layer reads is what the producer made, in pieces of any size,
// and never more or less than the length it announced, even when the sending run makes other bytes than the
// measuring one (an answer with a wrong Content-Length would leave the client waiting or reading the next
// answer's bytes as this one's).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/StoredFileBody.h"

namespace fishtap::test {
namespace {

// Makes the steps it is given, run after run; runs past the last make the last run's steps again.
class Steps final : public ProducedBody::Producer {
  public:
    explicit Steps(std::vector<std::vector<std::string>> runs) : runs_(std::move(runs)) {}
    void Restart() override {
        run_ = std::min(run_ + 1, runs_.size() - 1);
        step_ = 0;
    }
    ProducedBody::Step Next(std::string& out) override {
        const auto& steps = runs_[run_];
        if (step_ == steps.size()) return ProducedBody::Step::End;
        out += steps[step_++];
        return ProducedBody::Step::More;
    }

  private:
    std::vector<std::vector<std::string>> runs_;
    size_t run_ = 0;
    size_t step_ = 0;
};

// Reads the whole body as the HTTP layer does, max bytes at a time; false when a read failed.
bool ReadAll(ProducedBody& body, size_t max, std::string& out) {
    for (;;) {
        const size_t before = out.size();
        if (!body.Read(out.size(), max, out)) return false;
        if (out.size() == before || out.size() == body.Size()) return true;
    }
}

TEST(ProducedBody, WhatIsSentIsWhatWasMeasuredOrTheAnswerIsCutOff) {
    const std::vector<std::string> steps = {"[", "", "{\"a\":1}", std::string(1000, 'x'), ",", "]"};
    const std::string whole = "[{\"a\":1}" + std::string(1000, 'x') + ",]";
    // A run that makes more is cut off as soon as it shows (with pieces so small that the body's end comes
    // first, what was sent is the measured length of it); one that makes less is cut off at its end.
    struct Case {
        const char* name;
        std::vector<std::string> sent;  // what the sending run makes
        bool whole;
    };
    const Case cases[] = {
        {"the same bytes", steps, true},
        {"a step more", {"[", "{\"a\":1}", std::string(1000, 'x'), ",", "]", "]"}, false},
        {"a step fewer", {"[", "{\"a\":1}", std::string(1000, 'x'), ","}, false},
    };
    for (const Case& c : cases) {
        for (const size_t max : {size_t{1}, size_t{7}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(max));
            // The first (un-restarted) run is never used: Measure begins with a restart.
            ProducedBody body(
                std::make_unique<Steps>(std::vector<std::vector<std::string>>{{}, steps, c.sent}));
            ASSERT_TRUE(body.Measure());
            EXPECT_EQ(body.Size(), whole.size());
            std::string out;
            const bool read = ReadAll(body, max, out);
            EXPECT_EQ(whole.compare(0, out.size(), out), 0) << "what was sent is the start of the body";
            if (c.whole || (read && max == 1)) {
                EXPECT_TRUE(read);
                EXPECT_EQ(out, whole);
            } else {
                EXPECT_FALSE(read);
            }
        }
    }
}

TEST(ProducedBody, UnmeasuredItIsSentInOneRunUntilAReadAppendsNothing) {
    ProducedBody body(std::make_unique<Steps>(std::vector<std::vector<std::string>>{{"ab", "", "cde"}}));
    EXPECT_EQ(body.Size(), BodySource::kUnknownSize);
    std::string out;
    ASSERT_TRUE(body.Read(0, 2, out));
    ASSERT_TRUE(body.Read(2, 2, out));
    ASSERT_TRUE(body.Read(4, 2, out));
    EXPECT_EQ(out, "abcde");
    ASSERT_TRUE(body.Read(5, 2, out));
    EXPECT_EQ(out, "abcde") << "the end";
    EXPECT_FALSE(body.Read(1, 2, out)) << "only front to back";
}

}  // namespace
}  // namespace fishtap::test
