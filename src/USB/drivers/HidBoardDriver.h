#pragma once

#include <cstdint>

#include "USB/framework/USBDevice.h"
#include "USB/transport/HidConnection.h"

// Base of the drivers whose boards are HID devices of the maker's vendor id (the HID bootloaders
// and the block bootloaders). Each instance owns its connection, so two boards of one class are
// never mixed up; the connection is closed when the driver goes, or earlier where the driver's
// operation says so. None of these boards has an EEPROM or configuration area to read.
class HidBoardDriver : public USBDevice {
public:
    static constexpr std::uint16_t kVendorId = 0x12BF;

    ~HidBoardDriver() override;

    void GetOptionalAreas(bool* hasEeprom, bool* hasConfig) override;
    bool Open() override;
    bool IsOpen() override;
    void Close() override;

protected:
    // Takes the `index`-th attached board with `productId` (path, hardware id, description);
    // false when there is none.
    bool FindBoard(int index, std::uint16_t productId);
    // Takes `device` as this driver's board.
    void TakeDevice(const DeviceInfo& device);

    HidConnection& Connection() { return hid_; }

private:
    HidConnection hid_;
};
