#pragma once

#include <string>

class FakeBoard;

// Serves a simulated HID board through the HID function of a USB gadget (configfs, on
// dummy_hcd): the host sees a real USB HID interface. Reports the host sends arrive on the
// gadget's node (/dev/hidgN) as 64 bytes and reach the board with report id 0 in front; the
// board's replies go back without it.
class HidGadgetBridge {
public:
    HidGadgetBridge(FakeBoard& board, std::string node) : board_(board), node_(std::move(node)) {}
    // Serves until the board is unplugged (a removal fault) or a stop is requested. Throws
    // std::runtime_error when the node cannot be opened.
    void Run();

private:
    FakeBoard& board_;
    std::string node_;
};
