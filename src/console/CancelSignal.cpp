#include "console/CancelSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t received = 0;
std::atomic<const char*> busyText{nullptr};
bool terminalErr = false;
int wakeRead = -1;
int wakeWrite = -1;

constexpr char kClearLine[] = "\r\033[K";

void WriteErr(const char* text, std::size_t length)
{
    const ssize_t ignored = write(STDERR_FILENO, text, length);
    (void)ignored;
}

void OnSignal(int signal)
{
    if (received != 0 && signal != 0) {
        // The second signal: leave the terminal on a clean line and end as that signal would.
        if (terminalErr) {
            WriteErr(kClearLine, sizeof kClearLine - 1);
        }
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    requested = 1;
    if (signal != 0) {
        received = signal;
    }
    if (wakeWrite >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(wakeWrite, &byte, 1);
        (void)ignored;
    }
    if (const char* text = busyText.load(); text && signal != 0) {
        if (terminalErr) {
            WriteErr(kClearLine, sizeof kClearLine - 1);
        }
        WriteErr(text, std::strlen(text));
    }
}

void Drain()
{
    char buffer[64];
    while (read(wakeRead, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

CancelSignal::CancelSignal(bool terminal)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot create the cancel pipe");
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    requested = 0;
    received = 0;
    busyText = nullptr;
    terminalErr = terminal;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read or poll returns at once.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

CancelSignal::~CancelSignal()
{
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    busyText = nullptr;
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

int CancelSignal::Received() const
{
    return received;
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

void CancelSignal::SetBusyText(const char* text)
{
    busyText = text;
}

void CancelSignal::Request()
{
    OnSignal(0);
}
