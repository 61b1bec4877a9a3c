#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sim/NoRefusals.h"
#include "sim/WireTraceReader.h"

// Runs the real corvane executable of the build tree with standard input from /dev/null and
// collects its output and exit code.
struct CorvaneRun {
    int exitCode = -1;  // -1 when it did not exit by itself (killed by a signal or the limit)
    int signal = 0;
    std::string out;
    std::string err;
    double userSeconds = 0;
    double systemSeconds = 0;
    double wallSeconds = 0;
    // What the simulated boards refused (error lines of the wire trace).
    std::vector<std::string> refusals;
};

struct CorvaneRunOptions {
    // Sent once standard error contains `signalWhen`, or standard output `signalWhenOut`
    // (SIGINT by default); `signalTimes` times, the next ones once standard error has grown.
    std::string signalWhen;
    std::string signalWhenOut;
    int signalToSend = SIGINT;
    int signalTimes = 1;
    // Variables set for the child (CORVANE_SIMULATE is unset unless it is named here).
    std::vector<std::pair<std::string, std::string>> environment;
    // The child's working folder; empty: the test's own.
    std::string workingFolder;
    // The process is killed after this much real time.
    int limitMs = 60000;
    // Files the child writes cannot grow past this many bytes, as on a full disk; 0: no limit.
    rlim_t fileSizeLimit = 0;
};

namespace corvane_process_detail {

// The wire trace a run writes: the one its arguments name, else one added in a scratch file
// (`added` set) so that every simulated run is checked for refusals. Empty without --simulate.
inline std::string TraceOf(std::vector<std::string>& arguments, bool& added)
{
    bool simulated = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        simulated = simulated || argument == "--simulate" || argument.starts_with("--simulate=");
        if (argument == "--sim-trace" && i + 1 < arguments.size()) {
            return arguments[i + 1];
        }
        if (argument.starts_with("--sim-trace=")) {
            return argument.substr(std::strlen("--sim-trace="));
        }
    }
    if (!simulated) {
        return {};
    }
    char path[] = "/tmp/corvane-trace-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return {};
    }
    close(fd);
    arguments.insert(arguments.begin(), std::string("--sim-trace=") + path);
    added = true;
    return path;
}

}  // namespace corvane_process_detail

inline CorvaneRun RunCorvaneUnchecked(const std::vector<std::string>& arguments,
                                      const CorvaneRunOptions& options);

inline CorvaneRun RunCorvane(const std::vector<std::string>& givenArguments,
                             const CorvaneRunOptions& options = {})
{
    std::vector<std::string> arguments = givenArguments;
    bool added = false;
    const std::string trace = corvane_process_detail::TraceOf(arguments, added);
    CorvaneRun run = RunCorvaneUnchecked(arguments, options);
    std::error_code error;
    if (!trace.empty() && std::filesystem::exists(trace, error)) {
        run.refusals = TraceRefusals(ReadWireTrace(trace));
    }
    if (added) {
        std::remove(trace.c_str());
    }
    // A run on simulated boards fails its test when a board refused something.
    ExpectNoRefusals(run.refusals);
    return run;
}

inline CorvaneRun RunCorvaneUnchecked(const std::vector<std::string>& arguments,
                                      const CorvaneRunOptions& options)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        return {};
    }
    const std::string program = std::string(CORVANE_BINARY_DIR) + "/corvane";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        unsetenv("CORVANE_SIMULATE");
        // The console front end: no display for the windows.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        for (const auto& [name, value] : options.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!options.workingFolder.empty() && chdir(options.workingFolder.c_str()) != 0) {
            _exit(126);
        }
        if (options.fileSizeLimit != 0) {
            // A write past the limit fails with EFBIG instead of ending the process.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    CorvaneRun run;
    int signalsLeft =
        options.signalWhen.empty() && options.signalWhenOut.empty() ? 0 : options.signalTimes;
    std::size_t errSeenAtSignal = 0;
    int open = 2;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    while (open > 0) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const int left =
            options.limitMs -
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        if (left <= 0) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, 2, left) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
        }
        const bool first = signalsLeft == options.signalTimes;
        const bool due = first ? (!options.signalWhen.empty() &&
                                  run.err.find(options.signalWhen) != std::string::npos) ||
                                     (!options.signalWhenOut.empty() &&
                                      run.out.find(options.signalWhenOut) != std::string::npos)
                               : run.err.size() > errSeenAtSignal;
        if (signalsLeft > 0 && due) {
            kill(child, options.signalToSend);
            errSeenAtSignal = run.err.size();
            --signalsLeft;
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
    run.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}
