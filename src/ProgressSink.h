#pragma once

#include <cstdint>

// What a long operation is doing, for front ends that name it.
enum class ProgressPhase { None, Loading, Saving, Erasing, Writing, Verifying, Reading };

// "Loading", "Saving", "Erasing", "Writing", "Verifying", "Reading"; empty for None.
constexpr const char* ProgressPhaseName(ProgressPhase phase)
{
    switch (phase) {
        case ProgressPhase::Loading:
            return "Loading";
        case ProgressPhase::Saving:
            return "Saving";
        case ProgressPhase::Erasing:
            return "Erasing";
        case ProgressPhase::Writing:
            return "Writing";
        case ProgressPhase::Verifying:
            return "Verifying";
        case ProgressPhase::Reading:
            return "Reading";
        case ProgressPhase::None:
            break;
    }
    return "";
}

// Where long operations report their progress: the window's progress bar, a
// terminal progress line, or nothing. Calls are cheap and frequent; a front end
// that repaints decides itself how often it does so.
//
// Positions count in whatever unit the operation chooses (rows, blocks, steps). The window
// names each operation as a phase with its size in bytes (BeginPhase, and EndPhase once it has
// completed); a driver whose operation has parts of its own (an erase before the write) may
// begin and end those phases itself, and begins the last part again with its size. A phase that
// is not ended did not complete. Drivers that name nothing stay inside the window's phase.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPos(int32_t position) = 0;
    virtual void SetStep(int32_t step) = 0;
    virtual void Step() = 0;

    // A phase starts (a phase before it that was not ended did not complete); `totalBytes` is its
    // size, 0 when unknown.
    virtual void BeginPhase(ProgressPhase, uint64_t /*totalBytes*/) {}
    // The current phase has completed.
    virtual void EndPhase() {}
};
