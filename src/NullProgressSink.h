#pragma once

#include "ProgressSink.h"

// Progress that nobody watches: command-line conversions, tests, benchmarks.
class NullProgressSink final : public ProgressSink {
public:
    void SetRange(int32_t, int32_t) override {}
    void SetPos(int32_t) override {}
    void SetStep(int32_t) override {}
    void Step() override {}
};
