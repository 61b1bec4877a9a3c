#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "USB/framework/BusStatus.h"

// Writes to a device node from a worker thread, so that the caller waits no longer than its
// time-out. A write to a hidraw node blocks in the kernel until the device has taken the report
// or the USB core's own time-out (seconds) has passed, and poll() cannot tell beforehand.
// A write that outlasts its time-out goes on in the background; the next write waits for it
// within its own time-out. One caller thread.
class BoundedWriter {
public:
    struct Result {
        TransferStatus status = TransferStatus::Failed;
        std::size_t written = 0;
        int error = 0;  // errno of a failed write
    };

    // Takes `fd` (a blocking descriptor) over; it is closed once no write uses it any more.
    explicit BoundedWriter(int fd);
    ~BoundedWriter();
    BoundedWriter(const BoundedWriter&) = delete;
    BoundedWriter& operator=(const BoundedWriter&) = delete;

    // Ok with the count written; Timeout when the write (or the one before it) is still in the
    // kernel after `timeoutMs` (at least 1) or the kernel timed it out itself; Failed with the
    // errno otherwise.
    Result Write(const std::uint8_t* data, std::size_t length, int timeoutMs);

private:
    struct Shared;
    static void Run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};
