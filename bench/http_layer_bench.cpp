// The HTTP layer's costs that a hostile client chooses: a body in one-byte chunks, read the way the event
// loop reads it (64 KiB at a time, the buffer moved once per read), and a multipart form whose content
// repeats its boundary's characters. Both must grow linearly with the size: compare the two sizes of each
// (the time per byte stays level), and the resembling form against a plain one. Beside them, what reading
// one ordinary request head costs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "http/Multipart.h"
#include "http/RequestParser.h"

namespace {

using namespace fishtap;

std::string OneByteChunks(size_t bodyBytes) {
    std::string out = "POST /Users HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    out.reserve(out.size() + bodyBytes * 6 + 5);
    for (size_t i = 0; i < bodyBytes; ++i) {
        out += "1\r\n";
        out += static_cast<char>('a' + i % 26);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

void TinyChunks(benchmark::State& state) {
    const size_t bodyBytes = static_cast<size_t>(state.range(0));
    const std::string wire = OneByteChunks(bodyBytes);
    for (auto _ : state) {
        RequestParser parser(HeadLimits{});
        std::string buffered;
        size_t sent = 0;
        size_t received = 0;
        bool inBody = false;
        while (sent < wire.size() || !buffered.empty()) {
            const size_t n = std::min<size_t>(64 * 1024, wire.size() - sent);
            buffered.append(wire, sent, n);
            sent += n;
            if (!inBody) {
                const ParseStep head = parser.ReadHead(buffered);
                buffered.erase(0, head.consumed);
                parser.StartBody(1u << 30);
                inBody = true;
            }
            const ParseStep step = parser.ReadBody(buffered, [&](std::string_view piece) {
                received += piece.size();
                return true;
            });
            buffered.erase(0, step.consumed);
            if (step.kind != ParseStep::Kind::NeedMore) break;
        }
        if (received != bodyBytes) state.SkipWithError("the body did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(TinyChunks)->Arg(256 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// One request head read as the event loop reads one: what a request costs the parser before any handler
// runs. Short: the head of a /health probe; long: a device's upload head.
void RequestHeads(benchmark::State& state) {
    const bool upload = state.range(0) != 0;
    const std::string head =
        upload ? "POST "
                 "/Data/apps/3f6c2a9e-7b1d-4c8e-9a25-5d0e8b7c4f12/users/8b9e0e2e-9d1a-4c55-9a7b-3c1b2a4d5e6f "
                 "HTTP/1.1\r\nHost: data.example.org\r\nUser-Agent: fishtap/1.0 libcurl/7.88.1\r\nAccept: "
                 "*/*\r\nContent-Length: 10240\r\nContent-Type: multipart/form-data; "
                 "boundary=------------------------3f1b2a4d5e6f7a8b\r\nExpect: 100-continue\r\n\r\n"
               : "GET /health HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n";
    for (auto _ : state) {
        RequestParser parser(HeadLimits{});
        const ParseStep step = parser.ReadHead(head);
        if (step.kind != ParseStep::Kind::Done) state.SkipWithError("the head was not read");
        benchmark::DoNotOptimize(parser.Head());
    }
    state.SetLabel(upload ? "an upload's head" : "a /health head");
}
BENCHMARK(RequestHeads)->Arg(0)->Arg(1);

// A form of one part of `bytes` bytes. resembling: a boundary of 70 'a' over content of 'a'; otherwise the
// device's boundary over a table.
void MultipartSearch(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0));
    const bool resembling = state.range(1) != 0;
    const std::string boundary = resembling ? std::string(70, 'a') : "----fishtapBoundary7MA4YWxkTrZu0gW";
    std::string content;
    content.reserve(bytes);
    if (resembling) {
        content.assign(bytes, 'a');
    } else {
        for (int i = 0; content.size() < bytes; ++i) content += fmt::format("{}\t{}\t0.4375\n", i, i % 9);
    }
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" +
                             content + "\r\n--" + boundary + "--\r\n";
    for (auto _ : state) {
        const MultipartResult result = Multipart::Parse(body, boundary, 8, 4096);
        if (result.status != MultipartResult::Status::Ok) state.SkipWithError("the form was refused");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.SetLabel(resembling ? "content resembles the boundary" : "a table");
}
BENCHMARK(MultipartSearch)
    ->Args({4 << 20, 0})
    ->Args({16 << 20, 0})
    ->Args({4 << 20, 1})
    ->Args({16 << 20, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
