#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "USB/protocol/BlockFrameDecoder.h"
#include "sim/bus/SimulatedBoard.h"

// The Pacer Vettle robot as a paired Bluetooth device (`--simulate pvbt`): reachable over its
// RFCOMM serial-port link only, on channel "rfcomm". It plays the robot's Bluetooth bootloader:
//
//   running its program: 1B 3F 3F 3F  -> status "PV Connected, bootloader" (6), then it waits in
//                                         its bootloader
//   in the bootloader:   01            -> acknowledge (1)
//                        02            -> erases the flash, answers erased (2)
//                        03 records    -> binary Intel HEX records (extended linear address,
//                                         data, end of file) written to flash; answers ready (3)
//                        04 start(4) length(4) CRC(2) -> answers 4 with the CRC-16/XMODEM of its
//                                         flash from that word address over that length
//                        05            -> starts the program, answers launched (5)
//
// The flash is kept as the program image addresses it (0x55800 bytes, every fourth byte reads
// 0). A frame with a wrong CRC, a record with a wrong checksum, data outside the flash, block
// data before an erase and anything sent while the program runs get no answer and are
// refused (Refusals() and "error" lines of the wire trace).
//
// Keys: btname=TEXT (the paired name, default "PV01500"), address=AA:BB:CC:DD:EE:FF,
// bootloader=never (never answers the bootloader entry), verify=wrong (reports a wrong CRC).
class SimulatedBluetoothRobot : public SimulatedBoard {
public:
    explicit SimulatedBluetoothRobot(SimBoardOptions& options);

    SimulatedMemory& Flash() { return flash_; }
    bool InBootloader() const { return bootloader_; }
    int Erased() const { return erased_; }
    int Started() const { return started_; }

    // The CRC the robot reports for `length` bytes of flash from byte address `start`.
    std::uint16_t FlashCrc(std::uint64_t start, std::uint64_t length) const;

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    void Handle(const std::vector<std::uint8_t>& payload);
    bool TakeRecords(const std::uint8_t* bytes, std::size_t length);
    void Answer(std::vector<std::uint8_t> payload);
    // Refuses `bytes` the host sent over the link.
    void RefuseOnLink(std::span<const std::uint8_t> bytes, const std::string& reason);

    SimulatedMemory flash_;
    BlockFrameDecoder decoder_;
    bool neverEnters_ = false;
    bool wrongCrc_ = false;
    bool bootloader_ = false;
    bool erasedSinceEntry_ = false;
    std::uint32_t upperAddress_ = 0;
    int erased_ = 0;
    int started_ = 0;
};
