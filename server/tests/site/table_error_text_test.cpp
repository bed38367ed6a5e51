// What the table reader says of a damaged upload, on a Persian page: every problem it can find in Persian,
// with the line in Persian digits and the device's own text (the field as written, the column, the values
// it may hold) kept as written in left-to-right isolates; on an English page, the reader's words.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "results/Tables.h"
#include "site/ResultsPages.h"

namespace fishtap {
namespace {

const std::string kTrialHeader =
    "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
    "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted\n";
const std::string kMotionHeader = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z\n";

// A trial row with field `at` replaced by `value`.
std::string TrialRow(int at = -1, const std::string& value = "") {
    const char* fields[] = {"Test", "Fish Visual", "1.6", "0.5", "Hit", "1", "0", "0", "0",
                            "0",    "0",           "0",   "0",   "0",   "0", "1", "0"};
    std::string row;
    for (int i = 0; i < 17; ++i) row += (i ? "  ,  " : "") + (i == at ? value : std::string(fields[i]));
    return row + "\n";
}

results::TableError ErrorOf(const std::string& text, bool trial) {
    try {
        if (trial) {
            results::TrialTableReader reader([](const results::TrialRow&) {});
            reader.Put(text);
            reader.Finish();
        } else {
            results::MotionTableReader reader([](const results::MotionRow&) {});
            reader.Put(text);
            reader.Finish();
        }
    } catch (const results::TableError& e) {
        return e;
    }
    ADD_FAILURE() << "the table read: " << text;
    return results::TableError(0, "", "");
}

TEST(TableErrorText, EveryProblemOfADamagedTableIsSaidInPersian) {
    struct Case {
        const char* what;
        std::string text;
        bool trial;
        std::string persian;  // empty: only checked for English words left outside the device's text
    };
    const std::string lastRow = "\n" + TrialRow();  // so that a bad row is not the last, cut one
    const Case cases[] = {
        {"a foreign header", "Type,Mode\n", true,
         "سطر ۱: سرسطر، سرسطر جدول کوشش‌ها نیست: باید <bdi "
         "dir=\"ltr\">&quot;Type,Mode,StartingTime,"
         "ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,middleMiddle,lowerMiddle,"
         "upperRight,middleRight,lowerRight,starTaps,Interrupted&quot;</bdi> باشد و <bdi "
         "dir=\"ltr\">&quot;Type,Mode&quot;</bdi> است"},
        {"a motion header", "Second\n", false, ""},
        {"too few fields", kTrialHeader + "Test  ,  Hit\n" + TrialRow(), true,
         "سطر ۲: باید ۱۷ فیلد با جداکنندهٔ <bdi dir=\"ltr\">&quot;  ,  &quot;</bdi> باشد و ۲ فیلد هست"},
        {"a mode", kTrialHeader + TrialRow(1, "Whale") + TrialRow(), true,
         "سطر ۲، ستون <bdi dir=\"ltr\">Mode</bdi>: <bdi dir=\"ltr\">&quot;Whale&quot;</bdi> "
         "هیچ‌یک "
         "از "
         "<bdi "
         "dir=\"ltr\">&quot;Fish Visual&quot;, &quot;Shark Visual&quot;, &quot;Fish Auditory&quot;, "
         "&quot;Shark "
         "Auditory&quot;</bdi> نیست و خالی هم نیست"},
        {"a response", kTrialHeader + TrialRow(4, "Hitt") + TrialRow(), true, ""},
        {"an empty number", kTrialHeader + TrialRow(3, "") + TrialRow(), true,
         "سطر ۲، ستون <bdi dir=\"ltr\">ReactionTime</bdi>: فیلدی خالی عدد نیست"},
        {"no finite number", kTrialHeader + TrialRow(3, "inf") + TrialRow(), true, ""},
        {"a negative time", kTrialHeader + TrialRow(3, "-0.5") + TrialRow(), true, ""},
        {"not whole", kTrialHeader + TrialRow(5, "1.5") + TrialRow(), true, ""},
        {"out of range", kTrialHeader + TrialRow(5, "99999999999") + TrialRow(), true, ""},
        {"a negative count", kTrialHeader + TrialRow(6, "-1") + TrialRow(), true, ""},
        {"interrupted", kTrialHeader + TrialRow(16, "2") + TrialRow(), true,
         "سطر ۲، ستون <bdi dir=\"ltr\">Interrupted</bdi>: <bdi dir=\"ltr\">&quot;2&quot;</bdi> نه <bdi "
         "dir=\"ltr\">&quot;0&quot;</bdi> است و نه <bdi dir=\"ltr\">&quot;1&quot;</bdi>"},
        {"seconds going back",
         kMotionHeader + "12  ,  1  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0\n3  ,  1  ,  0  ,  0  ,  0  ,  0  ,  "
                         "0  ,  0\n4  ,  1  ,  0  ,  0  ,  0  ,  0  ,  0  ,  0\n",
         false,
         "سطر ۳، ستون <bdi dir=\"ltr\">Second</bdi>: <bdi dir=\"ltr\">&quot;3&quot;</bdi> از مقدار سطر "
         "پیشین، "
         "۱۲، کمتر است"},
    };
    PageContext fa, en;
    fa.lang = Lang::Fa;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const results::TableError error = ErrorOf(c.text, c.trial);
        const std::string html = TableErrorHtml(fa, error);
        if (!c.persian.empty()) {
            EXPECT_EQ(html, c.persian);
        }
        // Outside the isolates of the device's text, no English word is left.
        const std::string own = std::regex_replace(html, std::regex("<bdi dir=\"ltr\">[^<]*</bdi>"), "");
        EXPECT_FALSE(std::regex_search(own, std::regex("[A-Za-z]"))) << html;
        EXPECT_EQ(TableErrorHtml(en, error),
                  "<span lang=\"en\" dir=\"ltr\">" + EscapeHtml(error.what()) + "</span>");
    }
}

}  // namespace
}  // namespace fishtap
