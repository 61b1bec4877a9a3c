#include "platform/BoundedWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

struct BoundedWriter::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    ~Shared() { ::close(fd); }

    const int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> data;
    bool pending = false;  // a write waits for the worker or is in the kernel
    bool finished = false;  // its result below is there and not yet taken
    bool stop = false;
    ssize_t result = 0;
    int error = 0;
};

BoundedWriter::BoundedWriter(int fd) : shared_(std::make_shared<Shared>(fd))
{
    worker_ = std::thread(&BoundedWriter::Run, shared_);
}

BoundedWriter::~BoundedWriter()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    // A write still in the kernel keeps the worker (and the descriptor) until it returns.
    worker_.detach();
}

void BoundedWriter::Run(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->changed.wait(lock, [&] { return shared->stop || (shared->pending && !shared->finished); });
        if (shared->stop) {
            return;
        }
        const std::vector<std::uint8_t> data = shared->data;
        lock.unlock();
        ssize_t written = 0;
        do {
            written = ::write(shared->fd, data.data(), data.size());
        } while (written < 0 && errno == EINTR);
        const int error = written < 0 ? errno : 0;
        lock.lock();
        shared->result = written;
        shared->error = error;
        shared->finished = true;
        shared->changed.notify_all();
    }
}

BoundedWriter::Result BoundedWriter::Write(const std::uint8_t* data, std::size_t length,
                                           int timeoutMs)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    std::unique_lock lock(shared_->mutex);
    // A write that timed out before may still be in the kernel; its result is of no use now.
    const auto idle = [&] { return !shared_->pending || shared_->finished; };
    if (!shared_->changed.wait_until(lock, deadline, idle)) {
        return {TransferStatus::Timeout, 0, 0};
    }
    shared_->data.assign(data, data + length);
    shared_->pending = true;
    shared_->finished = false;
    shared_->changed.notify_all();
    if (!shared_->changed.wait_until(lock, deadline, [&] { return shared_->finished; })) {
        return {TransferStatus::Timeout, 0, 0};
    }
    shared_->pending = false;
    shared_->finished = false;
    if (shared_->result < 0) {
        const int error = shared_->error;
        return {error == ETIMEDOUT ? TransferStatus::Timeout : TransferStatus::Failed, 0, error};
    }
    return {TransferStatus::Ok, static_cast<std::size_t>(shared_->result), 0};
}
