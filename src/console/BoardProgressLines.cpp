/*
 * Shows the progress of many boards as a block of terminal lines that is redrawn in place. Job
 * threads store their state in their Row through the ProgressDisplay interface, and Draw turns the
 * stored states into text. One mutex, owned by BoardProgressLines and borrowed by each Row, guards
 * the row list, states and results. drawn_ records how many lines are on the screen, so the cursor
 * can return to the first of them.
 */
#include "console/BoardProgressLines.h"

#include <ostream>

#include "USB/framework/DeviceKinds.h"
#include "console/ConsoleProgressBar.h"

namespace {

constexpr char kClearLine[] = "\r\033[K";

std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    // The extra space keeps the columns apart even when the text is longer than the width.
    return text + " ";
}

}  // namespace

class BoardProgressLines::Row final : public ProgressDisplay {
public:
    Row(std::mutex& mutex, const DeviceInfo& board)
        : mutex_(mutex),
          head_(Padded(DeviceKindName(board.kind), 12) + Padded(board.devicePath, 18)),
          path_(board.devicePath)
    {
    }

    void Show(const ProgressState& state) override { Set(state); }
    void Finish(const ProgressState& state) override { Set(state); }
    void Clear() override { Set({}); }

    // Under the lines' lock.
    std::string Text() const
    {
        // A result takes precedence over the state, so a late progress report cannot replace it on
        // the screen. This method must not lock: Draw already holds the mutex, which is not
        // recursive.
        if (!result_.empty()) {
            return head_ + result_;
        }
        return head_ + (state_.phase == ProgressPhase::None ? std::string("waiting")
                                                            : ConsoleProgressBar::Line(state_));
    }
    const std::string& Path() const { return path_; }
    void SetResult(std::string result) { result_ = std::move(result); }

private:
    void Set(const ProgressState& state)
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
    }

    std::mutex& mutex_;
    std::string head_;
    std::string path_;
    ProgressState state_;
    std::string result_;
};

BoardProgressLines::BoardProgressLines(std::ostream& err, bool terminal)
    : err_(err), terminal_(terminal)
{
}

BoardProgressLines::~BoardProgressLines() = default;

ProgressDisplay& BoardProgressLines::Add(const DeviceInfo& board)
{
    const std::lock_guard lock(mutex_);
    // Rows are held by pointer so that the reference returned stays valid when the vector grows.
    rows_.push_back(std::make_unique<Row>(mutex_, board));
    return *rows_.back();
}

void BoardProgressLines::SetResult(const std::string& path, const std::string& result)
{
    const std::lock_guard lock(mutex_);
    for (const auto& row : rows_) {
        if (row->Path() == path) {
            row->SetResult(result);
        }
    }
}

void BoardProgressLines::Draw()
{
    if (!terminal_) {
        return;
    }
    std::string text;
    // Moves up over the lines of the last draw; rows added since then simply extend the block
    // downwards.
    if (drawn_ > 0) {
        text += "\033[" + std::to_string(drawn_) + "A";
    }
    {
        const std::lock_guard lock(mutex_);
        for (const auto& row : rows_) {
            text += kClearLine + row->Text() + "\n";
        }
        drawn_ = static_cast<int>(rows_.size());
    }
    // Written after the lock is released, so a slow terminal does not hold up the threads
    // reporting progress.
    err_ << text << std::flush;
}

void BoardProgressLines::Clear()
{
    if (!terminal_ || drawn_ == 0) {
        return;
    }
    err_ << "\033[" << drawn_ << "A\r\033[J" << std::flush;
    // Makes the next Draw start at the cursor instead of moving up over lines that are no longer
    // there.
    drawn_ = 0;
}
