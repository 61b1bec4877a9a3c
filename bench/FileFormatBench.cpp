// Loading and saving a 16 MiB program image in each file format, and loading a
// 64 MiB binary file. The "Fresh" cases load in a new process each time, so the image is built
// on memory never touched before (page faults included, as in a real conversion) and the time is
// the child's CPU time; they also give the memory the image took.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "BlockArena.h"
#include "NullProgressSink.h"
#include "UserProgram.h"
#include "platform/HugePages.h"

namespace {

constexpr size_t kImageSize = size_t{16} << 20;
constexpr size_t kLargeBinarySize = size_t{64} << 20;

// A folder with the 16 MiB image saved once in every format.
class Files {
public:
    static Files& Get()
    {
        static Files files;
        return files;
    }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    const UserProgram& Image() const { return image_; }

    ~Files() { std::filesystem::remove_all(folder_); }

private:
    Files()
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("corvane-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        image_.blockSize = 256;
        std::vector<uint8_t> bytes = RandomBytes(kImageSize, 42);
        image_.WriteBytes(bytes.data(), bytes.size(), 0);
        for (const char* name : {"image.hex", "image.s19", "image.bin"}) {
            image_.Save(Path(name));
        }
        // Written directly: an image freed here would leave touched memory that the fresh
        // children would reuse.
        bytes.resize(kLargeBinarySize, 0x5A);
        std::ofstream(Path("large.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path folder_;
    NullProgressSink progress_;
    UserProgram image_{progress_};
};

void Load(benchmark::State& state, const std::string& name, size_t bytes)
{
    const std::string path = Files::Get().Path(name);
    NullProgressSink progress;
    for (auto _ : state) {
        UserProgram image(progress);
        image.requestedBlockSize = 256;
        image.Load(path);
        benchmark::DoNotOptimize(image.Blocks().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A figure of this process from /proc/self/status ("VmRSS", "VmHWM"), in KiB.
long StatusKiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key + ":")) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return -1;
}

// Loads `name` in a child process (with large pages for the image when `hugePages`); the
// iteration time is the child's user and system CPU time. The counter "image_memory" is the
// child's peak resident memory above what it had before the load, as a multiple of the image
// size (the blocks, their index and the large pages' rounding, as a conversion pays them).
void LoadFresh(benchmark::State& state, const std::string& name, size_t bytes)
{
    const std::string path = Files::Get().Path(name);
    const bool hugePages = state.range(0) != 0;
    double grownKiB = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            if (hugePages) {
                BlockArena::SetSlabHook(&AdviseHugePages);
            }
            malloc_trim(0);  // memory the parent freed must not be reused untouched
            const long before = StatusKiB("VmRSS");
            NullProgressSink progress;
            UserProgram image(progress);
            image.requestedBlockSize = 256;
            image.Load(path);
            const long grown = StatusKiB("VmHWM") - before;
            const bool sent = write(pipeEnds[1], &grown, sizeof grown) == sizeof grown;
            _exit(image.IsEmpty() || !sent ? 1 : 0);
        }
        close(pipeEnds[1]);
        long grown = 0;
        const bool received = read(pipeEnds[0], &grown, sizeof grown) == sizeof grown;
        close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child || status != 0 || !received) {
            state.SkipWithError("the loading child failed");
            return;
        }
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
        grownKiB = std::max(grownKiB, static_cast<double>(grown));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["image_memory"] = grownKiB * 1024 / static_cast<double>(bytes);
}

void Save(benchmark::State& state, const std::string& name)
{
    const Files& files = Files::Get();
    const std::string path = files.Path("saved-" + name);
    for (auto _ : state) {
        files.Image().Save(path);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}

void BM_LoadHex(benchmark::State& state)
{
    Load(state, "image.hex", kImageSize);
}
void BM_LoadS19(benchmark::State& state)
{
    Load(state, "image.s19", kImageSize);
}
void BM_LoadBin(benchmark::State& state)
{
    Load(state, "image.bin", kImageSize);
}
void BM_LoadBin64MiB(benchmark::State& state)
{
    Load(state, "large.bin", kLargeBinarySize);
}
void BM_LoadHexFresh(benchmark::State& state)
{
    LoadFresh(state, "image.hex", kImageSize);
}
void BM_LoadS19Fresh(benchmark::State& state)
{
    LoadFresh(state, "image.s19", kImageSize);
}
void BM_LoadBinFresh(benchmark::State& state)
{
    LoadFresh(state, "image.bin", kImageSize);
}
void BM_SaveHex(benchmark::State& state)
{
    Save(state, "image.hex");
}
void BM_SaveS19(benchmark::State& state)
{
    Save(state, "image.s19");
}
void BM_SaveBin(benchmark::State& state)
{
    Save(state, "image.bin");
}

}  // namespace

BENCHMARK(BM_LoadHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBin64MiB)->Unit(benchmark::kMillisecond);
// Argument: 1 with large pages for the image, as the program asks for them, 0 without.
BENCHMARK(BM_LoadHexFresh)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadS19Fresh)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinFresh)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveS19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBin)->Unit(benchmark::kMillisecond);
