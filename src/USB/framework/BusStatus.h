#pragma once

#include <cstddef>
#include <memory>
#include <string>

// Outcome of one transfer. Every transfer has a time-out; none waits forever.
enum class TransferStatus {
    Ok,
    Timeout,  // nothing (or not everything) moved within the time-out; the transfer was cancelled
    Gone,     // the device has been removed; the handle stays invalid from now on
    AccessDenied,  // the system refused the transfer
    Failed,        // any other error
};

struct TransferResult {
    TransferStatus status = TransferStatus::Failed;
    std::size_t transferred = 0;  // bytes actually moved; never more than asked

    bool ok() const { return status == TransferStatus::Ok; }
};

// Outcome of opening a device, a serial port or a stream.
enum class OpenStatus {
    Ok,
    NotFound,          // no such device (any more)
    PermissionDenied,  // present, but the user may not open it (see DeviceBus::PermissionText)
    Busy,              // claimed by another program
    Failed,            // any other error
};

template <class Handle>
struct OpenResult {
    std::unique_ptr<Handle> handle;  // set exactly when status is Ok
    OpenStatus status = OpenStatus::NotFound;
    std::string detail;  // human-readable reason when status is not Ok

    explicit operator bool() const { return status == OpenStatus::Ok && handle != nullptr; }
};
