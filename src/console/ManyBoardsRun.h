#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FrontEndRequest.h"
#include "console/BoardProgressLines.h"
#include "console/BoardWorker.h"

class BoardRecordLog;
class CancelSignal;
class JsonEvents;

// --all and --watch: writes (reads, erases) every attached board that the board switches
// accept, each on its own thread (BoardWorker). --all takes the boards attached at the start
// (waiting for the first like any run); --watch goes on with each board plugged in afterwards,
// once per attachment, until Ctrl-C or --count boards. Each board's result is recorded (--log)
// and then printed with its log; the run ends with a table of all boards (or, with --json, a
// result event listing them) and, for --watch, the totals.
class ManyBoardsRun {
public:
    // Exit status when boards of the run failed and others did not, or more than one failed.
    static constexpr int kSomeBoardsFailed = 80;

    ManyBoardsRun(const FrontEndRequest& request, std::ostream& out, std::ostream& err,
                  bool terminal, JsonEvents* json, BoardRecordLog* log, CancelSignal& cancel);
    ~ManyBoardsRun();

    int Run();

    // The file a board's chip is read into with --read FILE: FILE with the board's path in its
    // name ("readback-1-1.2.hex", "readback-sim_tiko40-2_1.hex").
    static std::string ReadFileFor(const std::string& file, const std::string& path);

private:
    // Whether the program file loads; says why when it does not.
    bool ProgramFileLoads();
    // Starts a job for each board attached now that the switches accept and that has had none
    // in its current attachment; forgets the boards that went.
    void StartNewBoards();
    // Records and prints the boards whose jobs ended.
    void CollectFinished();
    void Report(BoardWorker& worker);
    void PrintTable();
    void PrintTotals();
    int ExitCode() const;
    int Running() const;
    bool CountReached() const;
    // Waits a slice for a device change, Ctrl-C or a job's end.
    void WaitSlice();

    const FrontEndRequest& request_;
    std::ostream& out_;
    std::ostream& err_;
    JsonEvents* json_;
    BoardRecordLog* log_;
    CancelSignal& cancel_;
    BoardProgressLines lines_;
    std::vector<std::unique_ptr<BoardWorker>> workers_;
    std::vector<bool> collected_;
    // Paths attached now that had their job, or were left alone (said once).
    std::set<std::string> handled_;
    bool accepting_ = true;
    std::int64_t startMs_ = 0;
};
