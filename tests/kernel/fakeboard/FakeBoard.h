#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/SimulatedBus.h"

// One simulated board (a --simulate list entry) on a simulated bus that runs in real time, for a
// bridge that serves it through a kernel interface. Its wire trace and memories are the ones
// `corvane --simulate` writes, so a job through the kernel can be compared with the same job on
// the simulated bus.
class FakeBoard {
public:
    // Throws std::invalid_argument or std::runtime_error naming what is wrong.
    FakeBoard(const std::string& boardSpec, const std::string& stateDir,
              const std::string& traceFile);
    ~FakeBoard();

    SimulatedBoard& Board() { return *board_; }
    // The identity of the board's current attachment: a board that re-enumerates (a bootloader
    // that starts its application) may come back as another device.
    std::uint16_t VendorId() const;
    std::uint16_t ProductId() const;
    std::string Description() const;
    bool IsHid() const;
    bool IsSerial() const;
    bool Attached() const { return board_->IsAttached(); }
    // The board has left the bus and will come back (it re-enumerates).
    bool Returning() const { return !board_->IsAttached() && board_->NextChange().has_value(); }

    // Hands what the host sent on `channel` to the board; false when the board is gone.
    bool Deliver(const std::string& channel, const std::vector<std::uint8_t>& bytes);
    // The next reply ready on `channel`, cut to `capacity`; nothing when none is ready yet. A
    // byte stream (`stream`, a serial line) gives all the ready bytes up to `capacity` at once.
    std::optional<std::vector<std::uint8_t>> TakeReply(const std::string& channel,
                                                       std::size_t capacity, bool stream = false);
    // A HID board queues its input reports only while the host holds its device open, as the
    // kernel drops reports no reader has open: the bridges say when the host opens and closes it
    // (uhid tells; a USB function is polled from the moment it is bound, so it counts as open).
    void HostOpened();
    void HostClosed();
    // Writes the memories to the state folder.
    void Save();

private:
    std::shared_ptr<SimulatedBus> bus_;
    std::shared_ptr<SimulatedBoard> board_;
};
