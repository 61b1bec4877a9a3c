/*
 * Passes HID reports between the host and a simulated board. The handle keeps the generation it
 * was opened under, so after a re-enumeration it stays Gone even when the board is back.
 * Constructor and destructor must stay paired, since the board counts open handles by them.
 */
#include "sim/bus/SimHidDevice.h"

#include "sim/bus/SimulatedBoard.h"

SimHidDevice::SimHidDevice(std::shared_ptr<SimulatedBoard> board)
    : board_(std::move(board)), generation_(board_->Generation())
{
    board_->HidHandleOpened();
}

SimHidDevice::~SimHidDevice()
{
    board_->HidHandleClosed();
}

TransferStatus SimHidDevice::WriteReport(const std::uint8_t* report, std::size_t length,
                                         int timeoutMs)
{
    if (!IsValid()) {
        return TransferStatus::Gone;
    }
    return board_->HostWrite("hid", {report, length}, timeoutMs).status;
}

TransferResult SimHidDevice::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    return board_->HostRead("hid", report, capacity, timeoutMs, false);
}

bool SimHidDevice::IsValid() const
{
    return board_->IsAttached() && board_->Generation() == generation_;
}
