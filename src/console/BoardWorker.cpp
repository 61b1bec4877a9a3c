/*
 * Runs one board's job on a thread of its own and condenses the result into a BoardOutcome. Start
 * launches Run, which drives a dialog without user input and lets Conclude read the exit code,
 * message, chip and byte counts from it; RecordOf then maps a finished outcome to a log record.
 * Run writes outcome_ on the worker thread, so it is complete only once done_ is set or Join has
 * returned.
 */
#include "console/BoardWorker.h"

#include <optional>
#include <sstream>

#include "Dialog/CCorvanev3Dlg.h"
#include "Dialog/NoGuiDlgBox.h"
#include "Files/BoardRecordLog.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceKinds.h"
#include "USB/framework/WarningList.h"
#include "console/ConsoleView.h"
#include "console/JsonEvents.h"

namespace {

// Run leaves the switch by break and shares the final return, so a value outside the enumeration
// is treated as a write too; OperationOf follows the same pattern.
UnattendedJob JobOf(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return UnattendedJob::Read;
        case FrontEndRequest::Command::Erase:
            return UnattendedJob::Erase;
        case FrontEndRequest::Command::Run:
            break;
    }
    return UnattendedJob::Write;
}

// The last non-empty line of a log.
std::string LastLine(const std::string& log)
{
    std::istringstream lines(log);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        // getline leaves the '\r' of a CRLF ending in place. Removing it first lets a bare "\r"
        // count as empty, so "Done\r\n\r\n" gives "Done".
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

const char* OperationOf(FrontEndRequest::Command command)
{
    switch (command) {
        case FrontEndRequest::Command::Read:
            return "read";
        case FrontEndRequest::Command::Erase:
            return "erase";
        case FrontEndRequest::Command::Run:
            break;
    }
    return "write";
}

}  // namespace

BoardWorker::BoardWorker(const FrontEndRequest& request, CommandLineSwitches switches,
                         DeviceInfo board, std::string readFile, ProgressDisplay* display,
                         JsonEvents* json, const CancelSignal& cancel)
    : request_(request),
      switches_(std::move(switches)),
      board_(std::move(board)),
      readFile_(std::move(readFile)),
      display_(display),
      json_(json),
      cancel_(cancel)
{
}

BoardWorker::~BoardWorker()
{
    // Destroying a joinable std::thread ends the program, and the thread uses this object until
    // Run returns.
    Join();
}

void BoardWorker::Start()
{
    // Virtual time waits for the board's thread from now on, not only once it runs.
    CurrentDeviceBus().Clock().AddThread();
    thread_ = std::thread([this] {
        const ClockThread joined(CurrentDeviceBus().Clock());
        Run();
        // Set last, after Run has filled outcome_.
        done_ = true;
    });
}

void BoardWorker::Join()
{
    // A worker that was never started or is already joined is not joinable, so repeated calls do
    // nothing.
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Must be called while the dialog still exists and before LastFailureCode is reset, since it reads
// both. durationMs is not filled here: Run adds it afterwards, so a record needs the finished
// outcome.
BoardOutcome BoardWorker::Conclude(CCorvanev3Dlg& dialog, const FrontEndRequest& request,
                                   const std::string& lastFailure, int kind)
{
    BoardOutcome outcome;
    outcome.exitCode = LastFailureCode;
    // A failed job prefers the failure the view reported, then the last log line, and last the
    // general text for the code. A successful job takes the last log line, even if the view
    // reported a failure earlier.
    outcome.message =
        outcome.exitCode != 0 && !lastFailure.empty() ? lastFailure : LastLine(dialog.Log().Text());
    if (outcome.exitCode != 0 && outcome.message.empty()) {
        outcome.message = GetFailureText(outcome.exitCode);
    }
    if (const USBDevice* first = dialog.Scheduler().FirstDevice()) {
        outcome.chipId = first->Info().chipId;
    }
    outcome.chip = dialog.selectedChipName();
    const bool write = request.command == FrontEndRequest::Command::Run;
    const bool read = request.command == FrontEndRequest::Command::Read;
    // A write counts once its data was sent, even if the job failed later, because the board's
    // content has changed. A read counts only on success, and an erase carries neither bytes nor
    // hash.
    if ((write && dialog.Sent()) || (read && outcome.exitCode == 0)) {
        outcome.bytes = dialog.Program().TotalBytes();
        outcome.imageHash = BoardRecordLog::ImageHash(dialog.Program());
    }
    outcome.file = write ? request.switches.programFile : read ? request.readFile : std::string();
    // Asking for verification is not enough: the job must also have succeeded on a kind that is
    // able to verify.
    outcome.verified =
        write && request.verify && outcome.exitCode == 0 && CapabilityOfKind(kind).canVerify;
    return outcome;
}

BoardRecord BoardWorker::RecordOf(const DeviceInfo& board, const BoardOutcome& outcome,
                                  FrontEndRequest::Command command)
{
    BoardRecord record;
    record.operation = OperationOf(command);
    record.kind = board.kind;
    record.kindName = DeviceKindName(board.kind);
    record.path = board.devicePath;
    record.hardwareId = board.hardwareId;
    record.chip = outcome.chip;
    record.chipId = outcome.chipId;
    record.file = outcome.file;
    record.sha256 = outcome.imageHash;
    record.bytes = outcome.bytes;
    record.verified = outcome.verified;
    record.durationMs = outcome.durationMs;
    record.exitCode = outcome.exitCode;
    record.message = outcome.message;
    return record;
}

void BoardWorker::Run()
{
    // Cleared first, because Conclude takes LastFailureCode as this job's exit code and the JSON
    // loop reports what WarningList holds.
    LastFailureCode = 0;
    WarningList.clear();
    DeviceClock& clock = CurrentDeviceBus().Clock();
    const std::int64_t start = clock.NowMs();
    std::ostringstream log;
    std::ostringstream said;
    std::optional<JsonEvents> json;
    if (json_) {
        json.emplace(*json_, board_.devicePath);
    }
    try {
        // The view gets no input descriptor and no progress bar of its own: its text goes to
        // `said` and its progress to the display given to this worker.
        ConsoleView view(said,
                         {.inputFd = -1,
                          .progressBar = false,
                          .verbose = request_.verbose,
                          .json = json ? &*json : nullptr,
                          .display = display_},
                         cancel_);
        // With JSON output the dialog gets no log stream, so outcome_.log stays empty.
        CCorvanev3Dlg dialog(switches_, request_.arguments, view, json ? nullptr : &log);
        dialog.SetUnattendedJob(JobOf(request_.command), readFile_);
        dialog.SetReadSize(request_.readSize);
        dialog.SetVerify(request_.verify);
        dialog.SetBinaryBase(request_.binaryBase);
        dialog.SetPort(board_.devicePath);
        dialog.OnInitDialog();
        // The board was there when the job began: a job that waits for it has lost it.
        if (!dialog.Ended()) {
            // Code 1 is set only when no failure was recorded, so an earlier and more exact code
            // survives. It must be in place before Conclude, which would otherwise report success
            // for a job that never ended.
            if (LastFailureCode == 0) {
                LastFailureCode = 1;
            }
            if (NoGuiDlgBox* box = dialog.WaitBox()) {
                box->OnCancel();
            }
        }
        // Conclude takes file names from the request, but this board's switches and read file are
        // held separately; the copy brings them together and leaves request_ unchanged.
        FrontEndRequest own = request_;
        own.switches = switches_;
        own.readFile = readFile_;
        outcome_ = Conclude(dialog, own, view.LastFailure(), board_.kind);
        if (json) {
            for (const Warning& warning : WarningList) {
                json->Warning(JsonEvents::WarningId(warning.text), warning.text, warning.code);
            }
        }
    } catch (const std::exception& error) {
        // An exception must not leave the thread function, as that would end the whole program. It
        // becomes exit code 70 for this board alone, and the duration and texts below are still
        // filled in.
        outcome_.exitCode = 70;
        outcome_.message = error.what();
    }
    outcome_.durationMs = clock.NowMs() - start;
    outcome_.log = log.str();
    outcome_.said = said.str();
}
