/*
 * Shuttles reports between the gadget's node and the board in a single loop. The 2 ms poll timeout
 * lets replies, a stop request and an unplugged board be noticed even when the host is silent.
 */
#include "HidGadgetBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "FakeBoard.h"
#include "StopFlag.h"

void HidGadgetBridge::Run()
{
    const int fd = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(node_ + ": " + std::strerror(errno));
    }
    board_.HostOpened();
    while (!stopRequested && board_.Attached()) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 2) > 0) {
            std::vector<std::uint8_t> report(65, 0);
            const ssize_t n = ::read(fd, report.data() + 1, 64);
            if (n > 0) {
                report.resize(static_cast<std::size_t>(n) + 1);
                board_.Deliver("hid", report);
            }
        }
        while (const auto reply = board_.TakeReply("hid", 65)) {
            // A reply holding only the report id is skipped. EAGAIN drops the reply; other write
            // errors end the loop.
            if (reply->size() >= 2 &&
                ::write(fd, reply->data() + 1, reply->size() - 1) < 0 && errno != EAGAIN) {
                stopRequested = 1;
            }
        }
    }
    ::close(fd);
}
