#pragma once

#include "USB/drivers/BlockBootloaderDriver.h"

// The Pacer Vettle robot buggy's HID block bootloader (kind 14, "Pacer Vettle", product id
// 0x00A1). Besides programs the robot stores its Bluetooth name and pairing key: commands 6 and
// 8 ask for them (the answer is one input report: 0x01, the command, the text, 0x00), commands 7
// and 9 store them (the text as UTF-8 and a 0x00).
class USBPVDriver : public BlockBootloaderDriver {
public:
    static constexpr std::uint16_t kProductId = 0x00A1;
    static constexpr int kKind = 14;
    static constexpr std::uint8_t kReplyMark = 0x01;
    static constexpr int kRequestPauseMs = 200;

    USBPVDriver();
    std::unique_ptr<USBDevice> CreateInstance() const override;

    // Reads one input report and drops it; the caller's buffer is left as it is.
    int ReadChip(int length, int startAddress, std::uint8_t* buffer, DeviceHost* host,
                 int area) override;

    std::string GetBluetoothName() override;
    void SetBluetoothName(const std::string& name) override;
    std::string GetBluetoothKey() override;
    void SetBluetoothKey(const std::string& key) override;

    // The text of a reply to `command`: from payload byte 2 up to the first 0x00 or the end of
    // the report; empty when the report is no such reply.
    static std::string ReplyText(const std::uint8_t* payload, int length, std::uint8_t command);

private:
    std::string RequestText(std::uint8_t command);
    void StoreText(std::uint8_t command, const std::string& text);
};
