#include "console/CancelSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

volatile std::sig_atomic_t requested = 0;
int wakeRead = -1;
int wakeWrite = -1;

void OnSignal(int)
{
    requested = 1;
    if (wakeWrite >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(wakeWrite, &byte, 1);
        (void)ignored;
    }
}

void Drain()
{
    char buffer[64];
    while (read(wakeRead, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

CancelSignal::CancelSignal()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the cancel pipe");
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    requested = 0;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read or poll returns at once. SA_RESETHAND: the second signal
    // takes the default action.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

CancelSignal::~CancelSignal()
{
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

bool CancelSignal::Requested() const
{
    return requested != 0;
}

void CancelSignal::Consume()
{
    requested = 0;
    Drain();
}

int CancelSignal::Fd() const
{
    return wakeRead;
}

bool CancelSignal::WaitMs(int milliseconds) const
{
    if (Requested()) {
        return true;
    }
    pollfd wake{wakeRead, POLLIN, 0};
    while (poll(&wake, 1, milliseconds) < 0 && errno == EINTR && !Requested()) {
    }
    return Requested();
}

void CancelSignal::Request()
{
    OnSignal(0);
}
