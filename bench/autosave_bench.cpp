// The trial table's autosave after every row: a whole atomic rewrite per row against AutosaveFile's appends.
// Both keep the file equal to the table after every row and sync it to the disk; the table text itself is
// built beforehand, so only the file work is measured.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "export/AutosaveFile.h"
#include "export/NumberFormat.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;
using namespace fishtap;

struct Table {
    std::string text;
    std::vector<size_t> rowEnds;  // rowEnds[k - 1]: length of the text holding k rows
};

// Rows as a run produces them: 17 fields joined by "  ,  ", a float reaction time, mostly small counts.
Table MakeTable(int rows) {
    static const char* const kTypes[] = {"Fish Visual", "Shark Visual", "Fish Auditory", "Shark Auditory"};
    static const char* const kResponses[] = {"Hit", "omission error", "comission error", "correct reject"};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> reaction(0.2f, 1.4f);
    Table table;
    table.text =
        "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
        "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted";
    for (int i = 0; i < rows; ++i) {
        int kind = static_cast<int>(random() % 4);
        table.text += "\nTest level " + FormatInt(i / 40 + 1) + "  ,  " + kTypes[kind] + "  ,  " +
                      (kind >= 2 ? "2" : "1.6") + "  ,  " + FormatFloat(reaction(random)) + "  ,  " +
                      kResponses[random() % 4] + "  ,  " + FormatInt(i % 40 + 1);
        for (int region = 0; region < 10; ++region) table.text += "  ,  " + FormatInt(random() % 3);
        table.text += "  ,  0";
        table.rowEnds.push_back(table.text.size());
    }
    return table;
}

std::string TempDir() {
    std::string pattern = (fs::temp_directory_path() / "fishtap-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

template <bool kAppend>
void BM_AutosaveEveryRow(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const Table table = MakeTable(rows);
    const std::string dir = TempDir();
    const std::string path = dir + "/export_autosave.txt";
    const std::string_view text(table.text);
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (kAppend) {
            AutosaveFile file(path);
            for (size_t end : table.rowEnds) file.Write(text.substr(0, end));
            bytes += file.BytesWritten();
        } else {
            for (size_t end : table.rowEnds) {
                WriteAllText(path, text.substr(0, end));
                bytes += end;
            }
        }
    }
    const double totalRows = static_cast<double>(rows) * static_cast<double>(state.iterations());
    state.counters["row_bytes"] = static_cast<double>(table.text.size()) / rows;
    state.counters["bytes_per_row"] = static_cast<double>(bytes) / totalRows;
    state.counters["time_per_row"] =
        benchmark::Counter(totalRows, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(dir);
}

// The file work is mostly waiting on the disk, so wall-clock time is what counts.
BENCHMARK(BM_AutosaveEveryRow<false>)
    ->Name("Naive/rows")
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosaveEveryRow<false>)
    ->Name("Naive/rows")
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutosaveEveryRow<true>)
    ->Name("AutosaveFile/rows")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
