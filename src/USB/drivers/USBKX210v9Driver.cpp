/*
 * Finds, opens and talks to a WinUSB programmer board described by an Identity, which derived
 * classes can supply through the protected constructor. FindDevice records the matching interface
 * in Info(), and Open builds its search string from that record, so FindDevice should come first.
 * Packets pass straight to the connection, and SetTargetPower adds the supply switching on top of
 * them.
 */
#include "USB/drivers/USBKX210v9Driver.h"

#include <algorithm>

#include "USB/framework/DeviceBus.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/InterfaceSearch.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"

namespace {

constexpr std::uint8_t kPowerOn = 0x33;
constexpr std::uint8_t kPowerOff = 0x31;
constexpr int kPowerSettleMs = 500;

}  // namespace

USBKX210v9Driver::USBKX210v9Driver()
    : USBKX210v9Driver(
          Identity{10, {0x0021, 0x0052}, "Vid_12bf&Pid_0021", InterfaceClass::WinUsbKX210v9})
{
}

// The parameter is moved from first, so the connection takes its class from the member; this
// relies on identity_ being declared before connection_.
USBKX210v9Driver::USBKX210v9Driver(Identity identity)
    : identity_(std::move(identity)), connection_(identity_.interfaceClass)
{
}

USBKX210v9Driver::~USBKX210v9Driver()
{
    connection_.Close();
}

std::unique_ptr<USBDevice> USBKX210v9Driver::CreateInstance() const
{
    return std::make_unique<USBKX210v9Driver>();
}

int USBKX210v9Driver::GetBoardType()
{
    return identity_.kind;
}

std::string USBKX210v9Driver::GetDeviceIDString()
{
    return identity_.idString;
}

bool USBKX210v9Driver::FindDevice(int index)
{
    const auto& ids = identity_.productIds;
    const auto device =
        NthMatchingInterface(identity_.interfaceClass, index, [&](const DeviceInfo& d) {
            const auto product = HardwareIdProduct(d.hardwareId);
            return product && std::find(ids.begin(), ids.end(), *product) != ids.end();
        });
    if (!device) {
        return false;
    }
    TakeInterface(Info(), *device);
    Info().kind = identity_.kind;
    return true;
}

bool USBKX210v9Driver::Open()
{
    // In a hardware id such as USB\VID_12BF&PID_0052 the product digits start at offset 17, giving
    // "Vid_12bf&Pid_0052". With no digits there, the identity's fixed string is used.
    const std::string product = HardwareIdField(Info().hardwareId, 17);
    return connection_.Open(product.empty() ? GetDeviceIDString()
                                            : "Vid_12bf&Pid_" + product);
}

bool USBKX210v9Driver::IsOpen()
{
    return connection_.IsOpen();
}

void USBKX210v9Driver::Close()
{
    connection_.Close();
}

void USBKX210v9Driver::SendPacket(const std::uint8_t* packet, int length, int timeoutMs)
{
    connection_.SendPacket(packet, length, timeoutMs);
}

void USBKX210v9Driver::ReceivePacket(std::uint8_t* buffer, int* length, int timeoutMs)
{
    connection_.ReceivePacket(buffer, length, timeoutMs);
}

void USBKX210v9Driver::SetTargetPower(bool on)
{
    const std::uint8_t packet[] = {on ? kPowerOn : kPowerOff};
    Buffer reply;
    Exchange(packet, reply.data(), ProgrammerBoard::kAckReplyLength);
    // Only switching on waits, after the reply has arrived, so that the caller's next packet meets
    // a settled supply.
    if (on) {
        CurrentDeviceBus().Clock().SleepMs(kPowerSettleMs);
    }
}
