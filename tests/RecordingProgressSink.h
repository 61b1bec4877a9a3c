/*
 * Stores progress calls in plain fields that a test reads afterwards: positions keep their order,
 * while range and step hold the last values set.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "ProgressSink.h"

// Remembers every progress call, for tests.
class RecordingProgressSink final : public ProgressSink {
public:
    void SetRange(int32_t low, int32_t high) override
    {
        rangeLow = low;
        rangeHigh = high;
        ++rangeCalls;
    }
    void SetPos(int32_t position) override { positions.push_back(position); }
    // The parameter hides the field, hence this->.
    void SetStep(int32_t step) override { this->step = step; }
    void Step() override { ++steps; }

    int32_t rangeLow = -1;
    int32_t rangeHigh = -1;
    int rangeCalls = 0;
    std::vector<int32_t> positions;
    int32_t step = 0;
    int steps = 0;
};
