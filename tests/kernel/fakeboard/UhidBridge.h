#pragma once

class FakeBoard;

// Serves a simulated HID board through /dev/uhid: the kernel sees a USB HID device with the
// board's vendor and product id and 64-byte reports without report id. Output reports reach the
// board as the 65 bytes hidraw was given (report id 0 first); the board's replies go back as
// input reports.
class UhidBridge {
public:
    explicit UhidBridge(FakeBoard& board) : board_(board) {}
    // Creates the device, serves it until the board is unplugged (a removal fault) or a stop is
    // requested, then destroys it. Throws std::runtime_error when uhid cannot be used.
    void Run();

private:
    void Send(const void* event, unsigned size);
    void HandleEvent();

    FakeBoard& board_;
    int fd_ = -1;
};
