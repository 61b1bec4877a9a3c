// Feeds arbitrary bytes to the chip-table reader as a table file: every lookup must either
// succeed or raise a failure record, never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "USB/framework/CorvaneException.h"
#include "scripts/ParseCsvFile.h"

namespace {

const std::string& Folder()
{
    static const std::string folder = [] {
        // A folder of this process's own, so that parallel fuzzing jobs do not share it.
        const auto path = std::filesystem::temp_directory_path() /
                          ("corvane-fuzz-chiptable-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        return path.string() + "/";
    }();
    return folder;
}

template <typename Action>
void Guarded(Action action)
{
    try {
        action();
    } catch (const CorvaneException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string table = Folder() + "fuzz.csv";
    if (std::FILE* file = std::fopen(table.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    ParseCsvFile chip(Folder());
    std::vector<std::string> names;
    Guarded([&] { chip.ListColumn("fuzz.csv", names, 1); });
    for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
        Guarded([&] { chip.LookupChip("fuzz.csv", names[i], "", 0, 1); });
    }
    const int column = size > 0 ? data[0] % 82 - 1 : 1;
    std::vector<std::string> columnList;
    Guarded([&] { chip.ListColumn("fuzz.csv", columnList, column); });
    for (const char* id : {"4640", "6241", "0", "4294967295", "99999999999", "12ab"}) {
        for (const int family : {0, 16, 18}) {
            Guarded(
                [&] { chip.LookupChip("fuzz.csv", names.empty() ? "" : names[0], id, family, 2); });
        }
    }
    return 0;
}
