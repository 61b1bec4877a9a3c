#pragma once

class HidConnection;

// Closes a HidConnection when the operation that opened it ends, however it ends (a failure
// thrown in the middle of a transfer included), so no handle outlives its operation.
class HidSession {
public:
    explicit HidSession(HidConnection& connection) : connection_(connection) {}
    ~HidSession();
    HidSession(const HidSession&) = delete;
    HidSession& operator=(const HidSession&) = delete;

private:
    HidConnection& connection_;
};
