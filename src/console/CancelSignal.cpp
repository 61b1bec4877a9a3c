/*
 * Turns SIGINT and SIGTERM into a cancel request that ordinary code can poll, wait for or take
 * back. The handler records the signal in process-wide flags, asks OperationCancel::Process() to
 * stop and writes a byte to a non-blocking pipe, which wakes a poll on the read end. How it
 * answers a later signal depends on whether an operation was named when the first one came. This
 * state belongs to the process, so the constructor resets it and the destructor puts the former
 * handlers back.
 */
#include "console/CancelSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "USB/framework/OperationCancel.h"

namespace {

// Consume clears this flag but not `received`, so a cancel can be taken while the exit code still
// tells which signal came.
volatile std::sig_atomic_t requested = 0;
volatile std::sig_atomic_t received = 0;
// The first signal came while an operation was under way, which now stops at a safe point;
// the signals after it (`repeats`) do not end the process until the second of them.
volatile std::sig_atomic_t stopping = 0;
volatile std::sig_atomic_t repeats = 0;
std::atomic<const char*> busyOperation{nullptr};
std::atomic<const char*> busyAbortedState{nullptr};
bool terminalErr = false;
int wakeRead = -1;
int wakeWrite = -1;

constexpr char kClearLine[] = "\r\033[K";

// Writes the texts in order, as one line; safe in a signal handler.
void Say(std::initializer_list<const char*> texts)
{
    if (terminalErr) {
        const ssize_t ignored = write(STDERR_FILENO, kClearLine, sizeof kClearLine - 1);
        (void)ignored;
    }
    for (const char* text : texts) {
        const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
        (void)ignored;
    }
}

// The signal is blocked while its own handler runs, so the raised one stays pending and ends the
// process when the handler returns. That is why callers return right after this.
void EndAs(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void OnSignal(int signal)
{
    const char* operation = busyOperation.load();
    // Request() passes 0, which skips this escalation and leaves `received` alone, so a requested
    // cancel never counts as the first signal.
    if (received != 0 && signal != 0) {
        if (stopping == 0) {
            // The first signal ended a wait: this one ends the process as the signal would.
            Say({});
            EndAs(signal);
            return;
        }
        repeats = repeats + 1;
        if (repeats < 2) {
            Say(
                {"corvane: stopping after the transfer under way; signal once more to end at "
                 "once, in the middle of it.\n"});
            return;
        }
        if (operation) {
            Say({"corvane: ended in the middle of the ", operation, "; ", busyAbortedState.load(),
                 ".\n"});
        }
        EndAs(signal);
        return;
    }
    requested = 1;
    if (signal != 0) {
        received = signal;
        stopping = operation ? 1 : 0;
        OperationCancel::Process().Request(signal == SIGTERM ? CancelReason::Terminate
                                                             : CancelReason::Interrupt);
    }
    if (wakeWrite >= 0) {
        const char byte = 1;
        const ssize_t ignored = write(wakeWrite, &byte, 1);
        (void)ignored;
    }
    if (operation && signal != 0) {
        Say({signal == SIGTERM ? "corvane: terminated; the " : "corvane: interrupted; the ",
             operation, " stops at the next safe point.\n"});
    }
}

// Reads until the pipe is empty; its non-blocking read end makes the last read fail instead of
// hanging.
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
    stopping = 0;
    repeats = 0;
    busyOperation = nullptr;
    busyAbortedState = nullptr;
    OperationCancel::Process().Clear();
    terminalErr = terminal;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read or poll returns at once.
    action.sa_flags = 0;
    // Installed last, when the pipe and flags are ready for a signal that comes at once.
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

CancelSignal::~CancelSignal()
{
    // The former handlers return before the pipe closes, so OnSignal cannot write to a closed
    // descriptor.
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    busyOperation = nullptr;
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
    // Cleared before draining: a signal between the two steps leaves the flag set even if its byte
    // is drained, and WaitMs looks at the flag first.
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

void CancelSignal::SetBusyText(const char* operation, const char* abortedState)
{
    busyAbortedState = abortedState;
    busyOperation = operation;
}

void CancelSignal::Request()
{
    OnSignal(0);
}
