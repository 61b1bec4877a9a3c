#pragma once

#include <csignal>

// SIGINT and SIGTERM as the console's Cancel. While an object exists the first such signal only
// records the request (and wakes anyone waiting on Fd()); a second one ends the process the
// ordinary way, so a stuck operation can still be interrupted. One object at a time.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    bool Requested() const;
    // Takes the request, so that the next wait waits again.
    void Consume();
    // Readable once a signal came; for poll().
    int Fd() const;
    // Waits up to `milliseconds` of real time; true when a signal came.
    bool WaitMs(int milliseconds) const;
    // Requests Cancel as a signal would (tests, and front ends with their own Cancel).
    static void Request();

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};
