// A headless unattended write of the real corvane executable to a simulated 40-pin TIKO module on
// real time (no --sim-fast): the processor time the process uses against the time it takes. The
// run waits on the board almost all the time, so the processor share must stay small (no busy
// waiting). Run alone with
//   build/corvane_bench --benchmark_filter=HeadlessWrite
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

void HeadlessWrite(benchmark::State& state)
{
    const std::string corvane =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvane").string();
    const std::string program = WriteHexProgram(static_cast<int>(state.range(0)), 0x800);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments = {corvane,      "--simulate", "tiko40",
                                              "--headless", "-tiko40",    program};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, corvane.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start corvane");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        posix_spawn_file_actions_destroy(&actions);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("corvane did not write the program");
            break;
        }
        wall += seconds;
        cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::filesystem::remove(program);
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["wall_s"] = benchmark::Counter(wall, benchmark::Counter::kAvgIterations);
    state.counters["cpu_share_%"] = wall > 0 ? 100 * cpu / wall : 0;
}

}  // namespace

BENCHMARK(HeadlessWrite)
    ->Arg(4096)
    ->Arg(22528)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
