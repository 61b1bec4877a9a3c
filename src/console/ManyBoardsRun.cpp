/*
 * Runs one command on several boards side by side, with a BoardWorker for each, and reports the
 * results. Run is the loop: StartNewBoards creates workers for newly attached boards,
 * CollectFinished joins and reports those that are done, and WaitSlice pauses until the next turn.
 * workers_ and collected_ grow together and share their indexes. Workers stay in the list after
 * they finish, because the table, the totals and the exit code are all taken from their outcomes
 * at the end.
 */
#include "console/ManyBoardsRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/DeviceCheckRules.h"
#include "Files/BoardRecordLog.h"
#include "JsonObject.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceKinds.h"
#include "console/CancelSignal.h"
#include "console/ConsoleView.h"
#include "console/JsonEvents.h"

namespace {

// The longest wait between two turns of the loop, and so about how late a finished worker is
// noticed.
constexpr int kWaitSliceMs = 200;
// Real time a slice takes at least on a virtual clock, so that the loop does not spin.
constexpr int kVirtualSliceRealMs = 10;
// Shells report a process ended by a signal as 128 plus its number: SIGINT, 2, becomes 130.
constexpr int kSignalExitBase = 128;

// The operation under way and what ending the process in its middle leaves, for Ctrl-C.
std::pair<const char*, const char*> BusyText(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return {"read of every board", "the files not yet saved are not written"};
        case FrontEndRequest::Command::Erase:
            return {"erase of every board", "chips may be half-erased"};
        case FrontEndRequest::Command::Run:
            break;
    }
    return {"write of every board", "chips may be half-written"};
}

std::string Seconds(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

// Only lengthens: a text wider than its column is kept whole and pushes the rest of the row to the
// right.
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

// Every line of `text` with `prefix` before it.
std::string Prefixed(const std::string& text, const std::string& prefix)
{
    // Empty lines get the prefix too, and a last line without a newline gains one. An empty text
    // stays empty, so nothing is printed for it.
    std::istringstream lines(text);
    std::string line;
    std::string result;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result += prefix + line + "\n";
    }
    return result;
}

}  // namespace

ManyBoardsRun::ManyBoardsRun(const FrontEndRequest& request, std::ostream& out, std::ostream& err,
                             bool terminal, JsonEvents* json, BoardRecordLog* log,
                             CancelSignal& cancel)
    : request_(request),
      out_(out),
      err_(err),
      json_(json),
      log_(log),
      cancel_(cancel),
      lines_(err, terminal && !json)
{
}

// The busy text is static and would outlive this object, so it is withdrawn here however the run
// ends.
ManyBoardsRun::~ManyBoardsRun()
{
    CancelSignal::SetBusyText(nullptr, nullptr);
}

// Gives each board a file of its own by adding its path to the name. "out/dump.hex" with
// "/dev/ttyUSB0" becomes "out/dump-dev_ttyUSB0.hex": other characters than letters, digits, '-'
// and '.' turn into '_', and leading ones are removed.
std::string ManyBoardsRun::ReadFileFor(const std::string& file, const std::string& path)
{
    std::string name;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        name += plain ? c : '_';
    }
    name.erase(0, name.find_first_not_of('_'));
    const std::filesystem::path given(file);
    return (given.parent_path() / (given.stem().string() + "-" + name + given.extension().string()))
        .string();
}

// Counts the workers not yet collected, so one that has finished but is not reported still counts
// as running and keeps the loop alive.
int ManyBoardsRun::Running() const
{
    return static_cast<int>(std::count(collected_.begin(), collected_.end(), false));
}

bool ManyBoardsRun::CountReached() const
{
    // Counts the boards started, whatever their result: a failed board uses up a place. Without a
    // count there is no limit.
    return request_.count && static_cast<long long>(workers_.size()) >= *request_.count;
}

void ManyBoardsRun::StartNewBoards()
{
    if (!accepting_ || CountReached()) {
        return;
    }
    std::vector<DeviceInfo> attached = CCorvanev3Dlg::AttachedBoards();
    if (!request_.port.empty()) {
        std::erase_if(attached,
                      [this](const DeviceInfo& info) { return !info.AtPort(request_.port); });
    }
    // A board that went is forgotten: when it (or the next one) comes, that is a new attachment.
    std::erase_if(handled_, [&attached](const std::string& path) {
        return std::none_of(attached.begin(), attached.end(),
                            [&path](const DeviceInfo& info) { return info.devicePath == path; });
    });
    const bool write = request_.command == FrontEndRequest::Command::Run;
    for (const DeviceInfo& board : attached) {
        // Checked again for each board, because this pass may itself reach the count: with a count
        // of 2 and three boards attached, the third is not started.
        if (!accepting_ || CountReached()) {
            return;
        }
        // Entered before the switches are checked, so a board that is refused is mentioned once
        // per attachment and not at every turn.
        if (!handled_.insert(board.devicePath).second) {
            continue;
        }
        // Empty when the switches given do not fit this kind of board; otherwise the switches that
        // its worker is to run with.
        const auto switches =
            DeviceCheckRules::SwitchesForBoard(request_.switches, board.kind, write);
        if (!switches) {
            const std::string text = board.devicePath + " (" + DeviceKindName(board.kind) +
                                     ") is left alone: the board switches given do not accept it.";
            if (json_) {
                JsonEvents(*json_, board.devicePath).Message(text);
            } else {
                lines_.Clear();
                err_ << "corvane: " << text << "\n";
            }
            continue;
        }
        const std::string readFile = request_.command == FrontEndRequest::Command::Read
                                         ? ReadFileFor(request_.readFile, board.devicePath)
                                         : std::string();
        // The worker gets the address of this display, which has to stay valid while later boards
        // are added.
        ProgressDisplay& display = lines_.Add(board);
        // Held by pointer, so a running worker keeps its address when the vector grows.
        workers_.push_back(std::make_unique<BoardWorker>(request_, *switches, board, readFile,
                                                         &display, json_, cancel_));
        // Added together with the worker, so that both vectors have the same length whenever they
        // are walked.
        collected_.push_back(false);
        workers_.back()->Start();
        const auto [operation, abortedState] = BusyText(request_.command);
        CancelSignal::SetBusyText(operation, abortedState);
    }
}

void ManyBoardsRun::CollectFinished()
{
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        // Join comes only after Done, so the loop is not held up by a board still at work. The
        // flag makes sure that each worker is reported once.
        if (!collected_[i] && workers_[i]->Done()) {
            workers_[i]->Join();
            collected_[i] = true;
            Report(*workers_[i]);
        }
    }
    // With no worker left there is no operation to warn about when the process is interrupted.
    if (Running() == 0) {
        CancelSignal::SetBusyText(nullptr, nullptr);
    }
}

// Called after Join, when the outcome no longer changes. The order is record, status line, then
// event or text.
void ManyBoardsRun::Report(BoardWorker& worker)
{
    const BoardOutcome& outcome = worker.Outcome();
    const DeviceInfo& board = worker.Board();
    // The record is on the disk before anyone is told the result.
    if (log_) {
        log_->Append(BoardWorker::RecordOf(board, outcome, request_.command));
    }
    const std::string result = outcome.message + " (" + std::to_string(outcome.exitCode) + ")";
    lines_.SetResult(board.devicePath, result);
    if (json_) {
        JsonEvents(*json_, board.devicePath)
            .BoardResult(outcome.exitCode, outcome.message, DeviceKindName(board.kind),
                         outcome.bytes);
        return;
    }
    // The status lines are taken off the screen before the board's text and drawn again after it,
    // so that the two do not mix.
    lines_.Clear();
    const std::string prefix = "[" + board.devicePath + "] ";
    out_ << Prefixed(outcome.log, prefix) << std::flush;
    err_ << Prefixed(outcome.said, prefix) << std::flush;
    lines_.Draw();
}

void ManyBoardsRun::PrintTable()
{
    if (workers_.empty()) {
        return;
    }
    // Each heading is one wider than its column below, as the rows add a separate space. That
    // space keeps the columns apart even when a value fills its width.
    std::string table = Padded("BOARD", 16) + Padded("PATH", 19) + Padded("CHIP", 14) +
                        Padded("TIME", 9) + "RESULT\n";
    for (const auto& worker : workers_) {
        const BoardOutcome& outcome = worker->Outcome();
        table += Padded(DeviceKindName(worker->Board().kind), 15) + " " +
                 Padded(worker->Board().devicePath, 18) + " " +
                 Padded(outcome.chip.empty() ? "-" : outcome.chip, 13) + " " +
                 Padded(Seconds(outcome.durationMs), 8) + " " + std::to_string(outcome.exitCode) +
                 " " + outcome.message + "\n";
    }
    out_ << table << std::flush;
}

void ManyBoardsRun::PrintTotals()
{
    int failed = 0;
    std::int64_t totalMs = 0;
    for (const auto& worker : workers_) {
        failed += worker->Outcome().exitCode != 0 ? 1 : 0;
        totalMs += worker->Outcome().durationMs;
    }
    const int done = static_cast<int>(workers_.size()) - failed;
    // The mean of the boards' own durations, not the elapsed time shared out: 3000 and 5000 ms
    // give 4.0 s per board, even if both ran at the same time. The time "in all" counts from
    // startMs_.
    const std::int64_t perBoard =
        workers_.empty() ? 0 : totalMs / static_cast<std::int64_t>(workers_.size());
    err_ << "corvane: " << workers_.size() << (workers_.size() == 1 ? " board: " : " boards: ")
         << done << " done, " << failed << " failed; " << Seconds(perBoard) << " per board, "
         << Seconds(CurrentDeviceBus().Clock().NowMs() - startMs_) << " in all.\n";
}

int ManyBoardsRun::ExitCode() const
{
    // No board was started: an interrupted run returns its signal's code, any other at least 1, so
    // that doing nothing does not pass for success.
    if (workers_.empty()) {
        return cancel_.Received() != 0 ? kSignalExitBase + cancel_.Received()
                                       : std::max(LastFailureCode, 1);
    }
    int failed = 0;
    for (const auto& worker : workers_) {
        failed += worker->Outcome().exitCode != 0 ? 1 : 0;
    }
    if (failed == 0) {
        return 0;
    }
    // A single board passes on its own code. With several, one failure is enough for the common
    // code, whichever board it was.
    return workers_.size() == 1 ? workers_.front()->Outcome().exitCode : kSomeBoardsFailed;
}

// Waits for a device change or the end of the slice, then works out whether the bus keeps real
// time. If 200 ms went by on the bus but almost none in reality, its clock is virtual and a short
// real wait follows. On a real clock both are about 200, and 200 is not more than 400.
void ManyBoardsRun::WaitSlice()
{
    DeviceBus& bus = CurrentDeviceBus();
    const auto realStart = std::chrono::steady_clock::now();
    const std::int64_t busStart = bus.Clock().NowMs();
    const bool changed = bus.WaitForDeviceChange(kWaitSliceMs);
    const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - realStart)
                            .count();
    if (!changed && bus.Clock().NowMs() - busStart > 2 * realMs) {
        cancel_.WaitMs(kVirtualSliceRealMs);
    }
}

// Builds a dialog just to try loading the program file. The view gets no input descriptor, so it
// can't stop at a question, and it shows a failure on err_ or as an event. The caller reads
// LastFailureCode right after.
bool ManyBoardsRun::ProgramFileLoads()
{
    ConsoleView view(err_, {.verbose = request_.verbose, .json = json_}, cancel_);
    CCorvanev3Dlg dialog(request_.switches, request_.arguments, view, nullptr);
    dialog.SetBinaryBase(request_.binaryBase);
    return dialog.ProgramFileLoads(request_.switches.programFile);
}

int ManyBoardsRun::Run()
{
    // A file that is missing or damaged is reported once, before any board is touched.
    if (request_.command == FrontEndRequest::Command::Run && request_.switches.programFileGiven &&
        !ProgramFileLoads()) {
        // Even this early end sends a closing result, with an empty list of boards.
        if (json_) {
            json_->ManyResult(LastFailureCode, {});
        }
        return LastFailureCode;
    }
    DeviceBus& bus = CurrentDeviceBus();
    // The base for the wait timeout and for the total time; both are read from the bus's clock, so
    // they have to start from it too.
    startMs_ = bus.Clock().NowMs();
    bool saidWaiting = false;
    for (;;) {
        StartNewBoards();
        CollectFinished();
        // --all takes the boards of the start (or the first that come); --watch goes on.
        if (!request_.watch && !workers_.empty()) {
            // Closed only after a whole pass, so boards attached together all get their turn, up
            // to the count, while one plugged in later is not taken.
            accepting_ = false;
        }
        if (!accepting_ && Running() == 0) {
            break;
        }
        // Ends --watch with a count once the last board has been reported, not as soon as it has
        // been started.
        if (CountReached() && Running() == 0) {
            break;
        }
        // Cancel stops the taking of new boards but does not leave the loop, which goes on until
        // the running workers are collected. The request is consumed so that later turns can reach
        // the wait below.
        if (cancel_.Requested()) {
            cancel_.Consume();
            accepting_ = false;
            continue;
        }
        // The timeout applies only until the first board is started, in --watch as well; after
        // that the run may last as long as it needs.
        if (workers_.empty()) {
            const std::int64_t waited = bus.Clock().NowMs() - startMs_;
            if (request_.waitTimeoutMs && waited >= *request_.waitTimeoutMs) {
                err_ << "corvane: no suitable board within " << *request_.waitTimeoutMs / 1000.0
                     << " s; giving up.\n";
                LastFailureCode = 1;
                break;
            }
            if (!saidWaiting && !request_.watch) {
                saidWaiting = true;
                const std::string text =
                    "No device detected.\nPlease plug in your device or press the reset button.";
                if (json_) {
                    json_->Message(text);
                } else {
                    err_ << text << "\n";
                }
            }
        }
        lines_.Draw();
        WaitSlice();
    }
    lines_.Draw();
    if (json_) {
        // Listed in the order in which the boards were started, not finished.
        std::vector<JsonEvents::BoardSummary> boards;
        for (const auto& worker : workers_) {
            const BoardOutcome& outcome = worker->Outcome();
            boards.push_back({worker->Board().devicePath, DeviceKindName(worker->Board().kind),
                              outcome.chip, outcome.exitCode, outcome.message, outcome.bytes,
                              outcome.durationMs});
        }
        // Returns before the table and the totals, so that plain text does not mix with the
        // events.
        json_->ManyResult(ExitCode(), boards);
        return ExitCode();
    }
    PrintTable();
    if (request_.watch) {
        PrintTotals();
    }
    return ExitCode();
}
