#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "CommandLineSwitches.h"
#include "FrontEndRequest.h"
#include "USB/framework/DeviceInfo.h"
#include "console/ProgressDisplay.h"

class CancelSignal;
class CCorvanev3Dlg;
class JsonEvents;
struct BoardRecord;

// How one board's job ended.
struct BoardOutcome {
    int exitCode = -1;
    // The failure's summary, or what the job did ("File sent!").
    std::string message;
    std::int64_t durationMs = 0;
    std::string chip;
    int chipId = -1;
    // The image's bytes written into the board, or read from it.
    std::uint64_t bytes = 0;
    std::string imageHash;
    bool verified = false;
    std::string file;
    // The board's log (standard output of a one-board run) and what it said on standard error.
    std::string log;
    std::string said;
};

// One board's job (write, read or erase) on a thread of its own, for --all and --watch: a main
// window behaviour of its own, held to the board's path as --port holds it, so its own driver
// instance, transport handles, progress and log. The job's failure code and warnings are the
// thread's own (LastFailureCode and WarningList are per thread).
class BoardWorker {
public:
    // `switches` are the command line's, with only the board switch that accepts this board;
    // `readFile` the file this board is read into (--read). Progress goes to `display`, or with
    // `json` to JSON events carrying the board's path.
    BoardWorker(const FrontEndRequest& request, CommandLineSwitches switches, DeviceInfo board,
                std::string readFile, ProgressDisplay* display, JsonEvents* json,
                const CancelSignal& cancel);
    ~BoardWorker();
    BoardWorker(const BoardWorker&) = delete;
    BoardWorker& operator=(const BoardWorker&) = delete;

    void Start();
    bool Done() const { return done_.load(); }
    // Waits for the thread; the outcome is complete afterwards.
    void Join();
    const DeviceInfo& Board() const { return board_; }
    const BoardOutcome& Outcome() const { return outcome_; }

    // The outcome of a job the window behaviour `dialog` has run on a board of `kind`, from the
    // thread's failure code and the failure the view reported last.
    static BoardOutcome Conclude(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                 const std::string& lastFailure, int kind);
    // The --log record of an outcome.
    static BoardRecord RecordOf(const DeviceInfo& board, const BoardOutcome& outcome,
                                FrontEndRequest::Command command);

private:
    void Run();

    const FrontEndRequest& request_;
    CommandLineSwitches switches_;
    DeviceInfo board_;
    std::string readFile_;
    ProgressDisplay* display_;
    JsonEvents* json_;
    const CancelSignal& cancel_;
    BoardOutcome outcome_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};
