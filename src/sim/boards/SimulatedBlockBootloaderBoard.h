#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "USB/protocol/BlockFrameDecoder.h"
#include "USB/protocol/HexRecord.h"
#include "sim/bus/SimulatedBoard.h"

// The HID block bootloader of the TIKO 16DSP (kind 13), the Pacer Vettle robot (14), the VOLC
// P16 (15) and the KX210 v9 (17), all on a dsPIC33EP256MU806. The flash memory is kept as the
// program image addresses it (two image bytes per program-counter unit, four per instruction):
// 0x55800 bytes.
//
// The firmware takes the bytes of each output report into a frame decoder; what follows a
// frame's end in a report is filler. Commands: 1 stay in the bootloader, 2 erase the flash,
// 3 one Intel HEX record (extended linear address, data, end of file; data are written as flash
// takes them, bits can only be cleared), 5 start the program.
//
// Refused without an answer (an error line in the wire trace): a report that is not 65 bytes, an
// escape byte before a frame's start, a frame with a wrong CRC, an unknown command, an erase
// before the hold, a record before the hold and the erase, a record with a wrong length or
// checksum, a data record before any extended address record (after the erase), data past the
// flash, and a phantom byte (every fourth byte of an instruction, which the driver zeroes) that
// is not 0. The robot also keeps its Bluetooth name and key
// (memory "bluetooth": the name in bytes 0-63, the key in 64-127, each ending in 0x00): 6 and 8
// answer with one report (0x01, the command, the text, 0x00; the text cut at the report's end),
// 7 and 9 store the text up to its 0x00 (at most 63 bytes).
//
// Keys (robot only): btname=TEXT (default "PV00001"), btkey=TEXT (default "1234").
class SimulatedBlockBootloaderBoard : public SimulatedBoard {
public:
    static constexpr std::size_t kFlashSize = 0x55800;
    static constexpr std::size_t kTextField = 64;

    SimulatedBlockBootloaderBoard(SimBoardOptions& options, int kind);

    SimulatedMemory& Flash() { return flash_; }
    std::string BluetoothName() const { return Text(0); }
    std::string BluetoothKey() const { return Text(kTextField); }

    bool Held() const { return held_; }
    int Erased() const { return erased_; }
    int Started() const { return started_; }
    bool EndOfFileSeen() const { return endOfFile_; }
    int DamagedFrames() const { return decoder_.DamagedFrames(); }

protected:
    void OnReceive(const std::string& channel, const std::vector<std::uint8_t>& data) override;

private:
    // Each returns why the board refuses what it was given; empty when it takes it.
    std::string Handle(const std::vector<std::uint8_t>& payload);
    std::string TakeRecord(const std::uint8_t* bytes, std::size_t length);
    std::string TakeData(const HexRecord::Parsed& record);
    void AnswerText(std::uint8_t command, std::size_t field);
    void StoreText(std::size_t field, const std::uint8_t* text, std::size_t length);
    std::string Text(std::size_t field) const;

    SimulatedMemory flash_{"flash", kFlashSize};
    std::unique_ptr<SimulatedMemory> bluetooth_;
    BlockFrameDecoder decoder_;
    // The upper address half of the last extended address record since the erase.
    std::optional<std::uint32_t> upperAddress_;
    bool held_ = false;
    bool erasedSinceHold_ = false;
    bool endOfFile_ = false;
    int erased_ = 0;
    int started_ = 0;
};
