#pragma once

#include <csignal>

// SIGINT and SIGTERM as the console's Cancel. While an object exists the first such signal
// requests the stop of the operation under way (OperationCancel::Process(), which drivers look
// at between transfers) and wakes anyone waiting on Fd(). While an operation is under way
// (SetBusyText) it says at once on standard error that the operation stops at the next safe
// point; a second signal then only says that the transfer under way ends first, and a third
// one ends the process at once, saying what it leaves. When the first signal came with no
// operation under way (it ended a wait), a second one ends the process the ordinary way (killed
// by that signal). The terminal line is cleared before anything is said. One object at a time.
class CancelSignal {
public:
    // `terminal`: standard error is a terminal, whose current line (a progress bar) is cleared
    // before anything is said.
    explicit CancelSignal(bool terminal = false);
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    bool Requested() const;
    // Takes the request, so that the next wait waits again.
    void Consume();
    // The signal that came first (SIGINT or SIGTERM), 0 when none came; kept after Consume.
    int Received() const;
    // Readable once a signal came; for poll().
    int Fd() const;
    // Waits up to `milliseconds` of real time; true when a signal came.
    bool WaitMs(int milliseconds) const;
    // The operation under way ("write", "read", "erase") and what a process ended in its middle
    // leaves ("the chip may be half-written"); null while nothing is (then a signal cancels a
    // wait). The texts must outlive their use.
    static void SetBusyText(const char* operation, const char* abortedState);
    // Requests Cancel as a signal would (tests, and front ends with their own Cancel).
    static void Request();

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
