#pragma once

#include <atomic>

// Who asked the operation under way to stop.
enum class CancelReason { None, Window, Interrupt, Terminate };

// A request to stop the operation under way at its next safe point: the window's Cancel, or
// SIGINT or SIGTERM on the console. Drivers look at it only between transfers
// (DeviceHost::CancelPoint), where the board has taken a whole command and waits for the next
// one, so a stopped board stays in its bootloader and is never left half-way through a packet.
// Request is safe to call from a signal handler and from any thread.
class OperationCancel {
public:
    // The first reason stays until Clear.
    void Request(CancelReason reason) noexcept;
    bool Requested() const noexcept { return Reason() != CancelReason::None; }
    CancelReason Reason() const noexcept
    {
        return static_cast<CancelReason>(reason_.load(std::memory_order_acquire));
    }
    void Clear() noexcept { reason_.store(0, std::memory_order_release); }

    // The process's request: the console's signals and the window's Cancel set it.
    static OperationCancel& Process() noexcept;

private:
    std::atomic<int> reason_{0};
    static_assert(std::atomic<int>::is_always_lock_free, "a signal handler sets it");
};

// Failure code of an operation the user stopped.
constexpr int kCancelledFailure = 52;
