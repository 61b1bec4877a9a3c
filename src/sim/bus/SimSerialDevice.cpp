/*
 * Serves a COM port from a simulated board by forwarding calls to its channel "serial". Calls that
 * reach the board first check that it is attached and of the generation seen at construction, so a
 * board that has re-enumerated needs a new device object.
 */
#include "sim/bus/SimSerialDevice.h"

#include "sim/bus/SimulatedBoard.h"

SimSerialDevice::SimSerialDevice(std::shared_ptr<SimulatedBoard> board)
    : board_(std::move(board)), generation_(board_->Generation())
{
}

SerialConfigStatus SimSerialDevice::Configure(const SerialSettings& settings)
{
    if (!IsValid()) {
        return SerialConfigStatus::ReadFailed;
    }
    board_->OnLineSettings(settings);
    return SerialConfigStatus::Ok;
}

void SimSerialDevice::Flush(bool receive, bool)
{
    // Writes reach the board at once, so only the receive side can hold anything.
    if (receive && IsValid()) {
        board_->Discard("serial");
    }
}

int SimSerialDevice::BytesAvailable()
{
    // -1 tells a lost board from a quiet one, which gives 0.
    return IsValid() ? board_->BytesWaiting("serial") : -1;
}

TransferResult SimSerialDevice::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    // The last argument asks for stream reading: one read may join several queued replies or take
    // only part of one.
    return board_->HostRead("serial", buffer, capacity, timeoutMs, true);
}

TransferResult SimSerialDevice::Write(const std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    return board_->HostWrite("serial", {data, length}, timeoutMs);
}

void SimSerialDevice::ClearError() {}

bool SimSerialDevice::IsValid() const
{
    return board_->IsAttached() && board_->Generation() == generation_;
}
