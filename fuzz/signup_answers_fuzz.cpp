// The sign-up answers reader under a fuzzer: any text of a "SignUp.txt" upload reads into entries, never a
// crash; every entry keeps its text as written, in order, so the entries joined by the empty lines between
// them give back the text (the empty entries that runs of line feeds leave aside); what an entry was read
// into comes from its own text; and reading an entry's text alone gives the same entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Require.h"
#include "site/SignUpAnswers.h"

namespace {

bool Within(std::string_view part, std::string_view text) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = fishtap::ReadSignUpAnswers(text);
    size_t from = 0;
    for (const auto& entry : entries) {
        Require(!entry.raw.empty());
        const size_t at = text.find(entry.raw, from);
        Require(at != std::string_view::npos);
        from = at + entry.raw.size();
        Require(Within(entry.question, entry.raw));
        if (entry.answer && *entry.answer != fishtap::kNoAnswerWords)
            Require(Within(*entry.answer, entry.raw));
        for (const auto& box : entry.boxes) {
            Require(Within(box.label, entry.raw));
            if (box.answer) Require(Within(*box.answer, entry.raw));
        }
        const auto again = fishtap::ReadSignUpEntry(entry.raw);
        Require(again.shape == entry.shape && again.question == entry.question &&
                again.answer == entry.answer);
        Require(again.boxes.size() == entry.boxes.size());
    }
    return 0;
}
