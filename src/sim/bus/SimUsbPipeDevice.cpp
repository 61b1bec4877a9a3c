/*
 * Maps USB endpoints onto the named channels of a simulated board. Bit 0x80 of an address marks
 * the IN direction, so Write refuses addresses that have it and Read those that lack it. Validity
 * is checked first: a lost board gives Gone even for a wrong endpoint.
 */
#include "sim/bus/SimUsbPipeDevice.h"

#include <cstdio>

#include "sim/bus/SimulatedBoard.h"

SimUsbPipeDevice::SimUsbPipeDevice(std::shared_ptr<SimulatedBoard> board)
    : board_(std::move(board)), generation_(board_->Generation())
{
}

std::string SimUsbPipeDevice::Channel(std::uint8_t endpoint)
{
    char name[8];
    // 0x81 becomes "ep81". The board finds its reply queue by this text, so it must match the
    // channel name given to Reply.
    std::snprintf(name, sizeof name, "ep%02x", endpoint);
    return name;
}

TransferResult SimUsbPipeDevice::Write(std::uint8_t endpoint, const std::uint8_t* data,
                                       std::size_t length, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (endpoint & 0x80) {
        return {TransferStatus::Failed, 0};
    }
    return board_->HostWrite(Channel(endpoint), {data, length}, timeoutMs);
}

TransferResult SimUsbPipeDevice::Read(std::uint8_t endpoint, std::uint8_t* buffer,
                                      std::size_t capacity, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (!(endpoint & 0x80)) {
        return {TransferStatus::Failed, 0};
    }
    // Packet reading: one reply per call, and bytes beyond capacity are lost.
    return board_->HostRead(Channel(endpoint), buffer, capacity, timeoutMs, false);
}

std::uint8_t SimUsbPipeDevice::FirstBulkEndpoint(bool in) const
{
    return in ? board_->InEndpoint() : 0x01;
}

bool SimUsbPipeDevice::IsValid() const
{
    return board_->IsAttached() && board_->Generation() == generation_;
}
