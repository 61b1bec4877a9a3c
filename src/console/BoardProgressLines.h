#pragma once

#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "USB/framework/DeviceInfo.h"
#include "console/ProgressDisplay.h"

// One progress line per board on a terminal, for runs over many boards: kind, path, phase,
// bytes and rate while the board's job runs, its result once it ended. The boards' threads
// report through the display each row gives; the main thread draws all rows.
class BoardProgressLines {
public:
    // Draws nothing when `terminal` is false.
    BoardProgressLines(std::ostream& err, bool terminal);
    ~BoardProgressLines();

    // A row for `board`; its job's progress goes to the display returned (kept while this
    // object lives).
    ProgressDisplay& Add(const DeviceInfo& board);
    // The row of the board at `path` shows `result` from now on.
    void SetResult(const std::string& path, const std::string& result);
    // Draws every row again in place.
    void Draw();
    // Takes the rows off the screen, so that other text starts where they began (they come back
    // with the next Draw).
    void Clear();

private:
    class Row;

    std::ostream& err_;
    bool terminal_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Row>> rows_;
    int drawn_ = 0;
};
