#pragma once

#include <cstdint>

// Where long operations report their progress: the window's progress bar, a
// terminal progress line, or nothing. Calls are cheap and frequent; a front end
// that repaints decides itself how often it does so.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    virtual void SetRange(int32_t low, int32_t high) = 0;
    virtual void SetPos(int32_t position) = 0;
    virtual void SetStep(int32_t step) = 0;
    virtual void Step() = 0;
};
