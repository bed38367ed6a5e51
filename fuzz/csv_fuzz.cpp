// The CSV reader under a fuzzer, against a writer of standard quoting: any text reads into records, never a
// crash; and records written back (every field quoted, quotes doubled, a line feed after each) read again as
// the same records, whatever bytes their fields hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Require.h"
#include "results/Tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = fishtap::results::ParseCsv(text);
    std::string written;
    for (const auto& record : records) {
        for (size_t i = 0; i < record.size(); ++i) {
            if (i) written += ',';
            written += '"';
            for (const char c : record[i]) written += c == '"' ? std::string("\"\"") : std::string(1, c);
            written += '"';
        }
        written += '\n';
    }
    const auto again = fishtap::results::ParseCsv(written);
    Require(again == records);
    return 0;
}
