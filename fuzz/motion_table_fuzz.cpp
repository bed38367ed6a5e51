// The motion table's reader and writers under a fuzzer (see TableRoundTrip.h for what is checked): the text
// of a "gyro.txt" upload, as the results site and the downloads read it.
#include <cstddef>
#include <cstdint>

#include "TableRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace results = fishtap::results;
    fishtap::fuzz::CheckTable<results::MotionRow>(
        data, size, [](std::string_view text) { return results::ParseMotionTable(text); },
        std::vector<bool>(results::kMotionColumns, false), results::MotionTableCsv, results::MotionTableJson);
    return 0;
}
