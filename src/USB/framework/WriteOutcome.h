#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "USB/framework/DataRanges.h"

// What a write puts into the chip, as its driver plans it before anything reaches the board:
// the bytes it sends to the chip's memory (whole pages, rows, records or the stream, their
// padding included) and the image's data it leaves out. A send starts afresh
// (BeginWriteCount); the driver plans its write (PlanWrite), which fails when nothing of the
// image can be written; the send's result reports the plan of a write that succeeded (the
// JSON result's "bytes_written", and a log line when data was left out).
struct WriteOutcome {
    bool counted = false;  // the driver of this write planned it
    std::uint64_t sentBytes = 0;
    // The image's data left out: the sum of the left-out ranges, each from its first to its
    // last data byte.
    std::uint64_t leftOutBytes = 0;
};

// The plan of the last send.
extern WriteOutcome LastWrite;

void BeginWriteCount();
// Called by a driver before anything reaches the board: it will send `sending` bytes to the
// chip's memory; `leftOut` lists the image's data that it does not send, and `why` says where
// the driver writes ("the bootloader protects [000000]-[001fff]"). When it would send nothing,
// fails from `function` with 2 ("nothing to write"), naming the data and `why`, so that the
// board is neither erased nor told that a program came.
void PlanWrite(const char* function, std::uint64_t sending, const std::vector<DataRange>& leftOut,
               const std::string& why);
