// The trial table's reader and writers under a fuzzer (see TableRoundTrip.h for what is checked): the text an
// upload's "file" part holds, as the results site and the downloads read it.
#include <cstddef>
#include <cstdint>

#include "TableRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace results = fishtap::results;
    std::vector<bool> isText(results::kTrialColumns, false);
    isText[0] = isText[1] = isText[4] = true;  // Type, Mode, Response
    fishtap::fuzz::CheckTable<results::TrialRow>(
        data, size, [](std::string_view text) { return results::ParseTrialTable(text); }, isText,
        results::TrialTableCsv, results::TrialTableJson);
    return 0;
}
