#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FakeBoard;

// Serves a simulated serial board through the serial (ACM) function of a USB gadget (configfs,
// on dummy_hcd): the host sees a real USB serial port (/dev/ttyACMn) while the bridge holds the
// gadget's end (/dev/ttyGSn) in raw mode. Bytes the host sends reach the board as they arrive;
// the board's replies go back as soon as they are ready.
class SerialGadgetBridge {
public:
    SerialGadgetBridge(FakeBoard& board, std::string node) : board_(board), node_(std::move(node)) {}
    // Serves until the board is unplugged (a removal fault) or a stop is requested. Throws
    // std::runtime_error when the node cannot be opened or set to raw mode.
    void Run();

private:
    // Writes all of `bytes` to the gadget's end; false when the line has failed.
    bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) const;

    FakeBoard& board_;
    std::string node_;
};
