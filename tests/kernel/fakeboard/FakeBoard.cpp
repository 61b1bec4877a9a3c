#include "FakeBoard.h"

#include <stdexcept>

#include "USB/framework/HardwareId.h"
#include "sim/SimulatedBoardRegistry.h"

FakeBoard::FakeBoard(const std::string& boardSpec, const std::string& stateDir,
                     const std::string& traceFile)
{
    SimulatedBusOptions options;
    options.fast = false;
    options.stateDir = stateDir;
    options.traceFile = traceFile;
    // A board answers in its own time: writing megabytes of memory to the state folder after
    // each command (over 9p, under emulation) would make the fake far slower than the board. The
    // bridges save once, when the board is unplugged or stopped.
    options.saveEachChange = false;
    bus_ = SimulatedBoardRegistry::BuildBus(boardSpec, options);
    if (bus_->Boards().size() != 1) {
        throw std::invalid_argument("one board is served at a time, not \"" + boardSpec + "\"");
    }
    board_ = bus_->Boards().front();
}

FakeBoard::~FakeBoard() = default;

std::uint16_t FakeBoard::VendorId() const
{
    return HardwareIdVendor(board_->Describe().hardwareId).value_or(0);
}

std::uint16_t FakeBoard::ProductId() const
{
    return HardwareIdProduct(board_->Describe().hardwareId).value_or(0);
}

std::string FakeBoard::Description() const
{
    return board_->Describe().description;
}

bool FakeBoard::IsHid() const
{
    return board_->Class() == InterfaceClass::Hid;
}

bool FakeBoard::IsSerial() const
{
    return board_->Class() == InterfaceClass::ComPort;
}

bool FakeBoard::Deliver(const std::string& channel, const std::vector<std::uint8_t>& bytes)
{
    return board_->HostWrite(channel, bytes, 1000).status != TransferStatus::Gone;
}

std::optional<std::vector<std::uint8_t>> FakeBoard::TakeReply(const std::string& channel,
                                                              std::size_t capacity, bool stream)
{
    std::vector<std::uint8_t> reply(capacity);
    const TransferResult read = board_->HostRead(channel, reply.data(), capacity, 1, stream);
    if (!read.ok()) {
        return std::nullopt;
    }
    reply.resize(read.transferred);
    return reply;
}

void FakeBoard::HostOpened()
{
    board_->HidHandleOpened();
}

void FakeBoard::HostClosed()
{
    board_->HidHandleClosed();
}

void FakeBoard::Save()
{
    bus_->SaveState();
}
