#pragma once

#include <csignal>

// SIGINT and SIGTERM as the console's Cancel. While an object exists the first such signal only
// records the request (and wakes anyone waiting on Fd()); while an operation is under way
// (SetBusyText) it also says at once on standard error that the operation is being finished. A
// second signal ends the process the ordinary way (killed by that signal), after clearing the
// terminal line, so a stuck operation can still be interrupted. One object at a time.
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
    // What a first signal says while an operation is under way; null while nothing is (then the
    // signal cancels a wait). The text must outlive its use.
    static void SetBusyText(const char* text);
    // Requests Cancel as a signal would (tests, and front ends with their own Cancel).
    static void Request();

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
