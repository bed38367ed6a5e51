// The request parser under a fuzzer: any bytes, cut into pieces as a network might cut them, end in a request
// read or refused, never in a loop or a crash; the outcome and the body do not depend on where the cuts fell;
// the parser never takes more bytes than it was given, nor lets a head or a waiting chunk line grow past its
// bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Require.h"
#include "http/RequestParser.h"

namespace {

using fishtap::ParseStep;

struct Outcome {
    ParseStep::Kind kind = ParseStep::Kind::NeedMore;
    int status = 0;
    std::string body;
    size_t used = 0;  // bytes of the input that belonged to the request
};

// Reads one request from `input`, handing the parser at most `piece` new bytes at a time.
Outcome Read(std::string_view input, size_t piece) {
    const fishtap::HeadLimits limits{.maxHeaderBytes = 2048, .maxHeaderCount = 16};
    fishtap::RequestParser parser(limits);
    Outcome outcome;
    std::string buffered;
    size_t given = 0;
    size_t dropped = 0;
    bool inBody = false;
    // Each turn gives at least one new byte or ends, so the loop is bounded by the input's length.
    for (size_t turn = 0; turn <= input.size() + 1; ++turn) {
        const size_t n = std::min(piece, input.size() - given);
        buffered.append(input.substr(given, n));
        given += n;
        ParseStep step;
        if (!inBody) {
            step = parser.ReadHead(buffered);
            if (step.kind == ParseStep::Kind::NeedMore) Require(buffered.size() < limits.maxHeaderBytes);
            if (step.kind == ParseStep::Kind::Done) {
                Require(step.consumed > 0 && step.consumed <= buffered.size());
                buffered.erase(0, step.consumed);
                dropped += step.consumed;
                if (!parser.Head().HasBody()) {
                    outcome.kind = ParseStep::Kind::Done;
                    outcome.used = dropped;
                    return outcome;
                }
                parser.StartBody(1 << 20);
                inBody = true;
                step = {};
            }
        }
        if (inBody) {
            step = parser.ReadBody(buffered, [&](std::string_view bytes) {
                Require(bytes.size() <= 64 * 1024);
                outcome.body += bytes;
                return true;
            });
            Require(step.consumed <= buffered.size());
            if (step.kind != ParseStep::Kind::Refused) {
                buffered.erase(0, step.consumed);
                dropped += step.consumed;
                Require(buffered.size() <= 8 * 1024 + piece);
            }
        }
        Require(outcome.body.size() <= (1u << 20));
        if (step.kind != ParseStep::Kind::NeedMore) {
            outcome.kind = step.kind;
            outcome.status = step.status;
            outcome.used = dropped;
            if (step.kind == ParseStep::Kind::Refused) Require(step.status >= 400 && !step.message.empty());
            return outcome;
        }
        if (given == input.size() && n == 0) return outcome;  // waiting for bytes that never come
    }
    std::abort();  // the parser asked for more bytes than there were turns
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Outcome whole = Read(input, input.size() + 1);
    for (const size_t piece : {1, 3, 64}) {
        const Outcome cut = Read(input, piece);
        // A head that is malformed before its end may be refused at once when it comes in one piece and
        // only once its end arrives when it trickles in (the parser then waits for the whole head first);
        // the client is refused either way, by the parser or by the head deadline. Anything else must read
        // alike however it was cut.
        const auto waitsOrRefused = [](const Outcome& a, const Outcome& b) {
            return a.kind == ParseStep::Kind::NeedMore && b.kind == ParseStep::Kind::Refused;
        };
        if (waitsOrRefused(cut, whole) || waitsOrRefused(whole, cut)) continue;
        Require(cut.kind == whole.kind);
        Require(cut.status == whole.status);
        if (whole.kind == ParseStep::Kind::Done) {
            Require(cut.body == whole.body);
            Require(cut.used == whole.used);
        }
    }
    return 0;
}
