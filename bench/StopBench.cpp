// Ctrl-C in the middle of a headless write of the real corvane executable to a simulated board
// on real time (no --sim-fast): the time from the signal to the end of the process. The write
// stops at the next safe point of the board's protocol, so this stays well below a second on
// every board family. Run alone with
//   build/corvane_bench --benchmark_filter=StopOnSignal
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

extern char** environ;

namespace {

struct BoardJob {
    const char* board;
    std::vector<std::string> switches;
    unsigned address;
};

// kx330: the dsPIC bootloader family; tiko40: the PIC USB bootloader; tb5201: a programmer
// board writing a PIC18 in its socket.
const BoardJob kJobs[] = {
    {"kx330", {"-kx330"}, 0},
    {"tiko40", {"-tiko40"}, 0x800},
    {"tb5201", {"-chip", "18F4550"}, 0x800},
};

void StopOnSignal(benchmark::State& state, const BoardJob& job)
{
    const std::string corvane =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "corvane").string();
    const std::string program = WriteHexProgram(16384, job.address);
    double stopMs = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments = {corvane, "--simulate", job.board, "--headless"};
        arguments.insert(arguments.end(), job.switches.begin(), job.switches.end());
        arguments.push_back(program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        if (posix_spawn(&child, corvane.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start corvane");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Well into the write (each of these writes takes several seconds).
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const auto signalled = std::chrono::steady_clock::now();
        kill(child, SIGINT);
        int status = 0;
        waitpid(child, &status, 0);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        state.SetIterationTime(seconds);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 128 + SIGINT) {
            state.SkipWithError("corvane did not stop with 130");
            break;
        }
        stopMs += seconds * 1000;
    }
    std::filesystem::remove(program);
    state.counters["stop_ms"] = benchmark::Counter(stopMs, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(StopOnSignal, kx330, kJobs[0])
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StopOnSignal, tiko40, kJobs[1])
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StopOnSignal, tb5201, kJobs[2])
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
