#pragma once

#include <cstdint>
#include <string>

#include "USB/transport/PipeHandle.h"

// The pipe functions of the "\MCHP_EP1" boards, as the programmer-board, PIC and dsPIC drivers
// call them: open the write pipe (direction 0) and the read pipe (direction 1) of a device, move
// data with a time-out, close. They keep no state; a timed-out transfer is cancelled.

// `idText` ("vid_12bf&pid_0020") must be present; `pipeName` is "\MCHP_EPn" (endpoint n, OUT for
// direction 0 and IN for direction 1). Any other direction or name gives the invalid handle.
PipeHandle MPUSBOpen(const std::string& devicePath, const char* idText, const std::string& pipeName,
                     int direction);

// 1 on success (with the byte count stored when `bytesRead` is given), 0 on failure or time-out
// (count 0). Never stores more than `count` bytes.
int MPUSBRead(PipeHandle& handle, std::uint8_t* buffer, int count, int* bytesRead, int timeoutMs);
// 1 when all `count` bytes were written within the time-out, 0 otherwise.
int MPUSBWrite(PipeHandle& handle, const std::uint8_t* buffer, int count, int* bytesWritten,
               int timeoutMs);
// Closes the handle; 1 (also for the invalid handle).
int MPUSBClose(PipeHandle& handle);
