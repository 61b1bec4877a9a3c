/*
 * Carries RFCOMM traffic between two worker threads and one simulated board. Send and Receive
 * share a mutex for their board accesses, but Receive gives it up before it waits for a reply, so
 * a write can go out meanwhile. Send and Close wake the clock to make a waiting Receive look
 * again.
 */
#include "sim/bus/SimRfcommStream.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "sim/bus/SimulatedBoard.h"
#include "sim/bus/VirtualClock.h"

SimRfcommStream::SimRfcommStream(std::shared_ptr<SimulatedBoard> board, VirtualClock& clock)
    : board_(std::move(board)), clock_(clock)
{
}

SimRfcommStream::~SimRfcommStream()
{
    Close();
}

std::unique_lock<std::mutex> SimRfcommStream::LockBoard()
{
    // Blocking on the mutex would be a wait the clock knows nothing of, so a failed attempt waits
    // one virtual millisecond and tries again.
    std::unique_lock lock(mutex_, std::try_to_lock);
    while (!lock.owns_lock()) {
        clock_.WaitUntil(clock_.NowMs() + 1, nullptr);
        lock.try_lock();
    }
    return lock;
}

TransferResult SimRfcommStream::Send(const std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (closed_) {
        lastError_ = EBADF;
        return {TransferStatus::Failed, 0};
    }
    TransferResult result;
    {
        auto lock = LockBoard();
        result = board_->HostWrite(kChannel, {data, length}, timeoutMs);
    }
    // The write may have queued a reply earlier than the time a waiting Receive had worked out.
    // The lock is already free here, so the woken thread can take it.
    clock_.Wake();
    if (result.status == TransferStatus::Gone) {
        lastError_ = ECONNRESET;
    } else if (result.status == TransferStatus::Timeout) {
        lastError_ = ETIMEDOUT;
    }
    return result;
}

TransferResult SimRfcommStream::Receive(std::uint8_t* buffer, std::size_t capacity, int timeoutMs)
{
    // The deadline is set once, so repeated wake-ups do not extend the time-out. A negative
    // time-out counts as 0.
    const std::int64_t deadline = clock_.NowMs() + std::max(timeoutMs, 0);
    for (;;) {
        if (closed_) {
            lastError_ = EBADF;
            return {TransferStatus::Failed, 0};
        }
        std::int64_t wake = deadline;
        {
            auto lock = LockBoard();
            if (!board_->IsAttached()) {
                lastError_ = ECONNRESET;
                return {TransferStatus::Gone, 0};
            }
            const auto next = board_->NextReplyAt(kChannel);
            if (next && *next <= clock_.NowMs()) {
                return board_->HostRead(kChannel, buffer, capacity, 1, true);
            }
            if (next) {
                wake = std::min(wake, *next);
            }
            // An unplugging must be noticed when it happens: with the deadline at 500, a reply at
            // 300 and a detach at 200, the wait ends at 200 and the next round returns Gone.
            if (const auto change = board_->NextChange()) {
                wake = std::min(wake, *change);
            }
        }
        if (clock_.NowMs() >= deadline) {
            return {TransferStatus::Timeout, 0};
        }
        clock_.WaitUntil(wake, [this] { return closed_.load(); });
    }
}

void SimRfcommStream::Close()
{
    // The flag is set before the wake-up, so that a woken Receive finds it.
    closed_ = true;
    clock_.Wake();
}

std::string SimRfcommStream::ErrorText(int code) const
{
    return std::generic_category().message(code);
}
