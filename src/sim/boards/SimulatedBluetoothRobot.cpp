/*
 * Plays a robot at the far end of a serial link. Bytes from the host go through a frame decoder,
 * and each intact payload drives a machine with two states: program running, or waiting in the
 * bootloader. A wake packet leads into the bootloader and a launch packet leads out; in between,
 * erase, block and verify packets work on one flash image. A block is taken only after an erase
 * made since the last entry, and the upper address half carries over from one block to the next. A
 * refused packet is recorded with its reason and gets no answer.
 */
#include "sim/boards/SimulatedBluetoothRobot.h"

#include <cstdio>
#include <stdexcept>

#include "Bluetooth/BTVettle.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/Crc16Xmodem.h"
#include "USB/protocol/HexRecord.h"
#include "sim/boards/SimulatedBlockBootloaderBoard.h"
#include "sim/bus/SimBoardOptions.h"
#include "sim/bus/SimRfcommStream.h"

namespace {

constexpr char kStatusText[] = "PV Connected, bootloader";
constexpr int kReplyLatencyMs = 20;
constexpr std::uint64_t kDefaultAddress = 0x00126F3A1500;

// Packs six hex pairs into one number, first pair highest: 01:02:03:04:05:06 becomes
// 0x010203040506. The trailing %c makes sscanf count 7 when text follows the last pair, and the
// size test turns away texts shortened by one-digit pairs.
std::uint64_t ParseAddress(const std::string& text, const std::string& board)
{
    unsigned b[6];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &tail) != 6 ||
        text.size() != 17) {
        throw std::invalid_argument("--simulate: address=" + text + " in \"" + board +
                                    "\" is no Bluetooth address (AA:BB:CC:DD:EE:FF)");
    }
    std::uint64_t address = 0;
    for (const unsigned byte : b) {
        address = (address << 8) | byte;
    }
    return address;
}

// Gives false when the key is absent and true when it has its one allowed value. Anything else
// throws, so a misspelt setting stops the setup instead of passing unnoticed.
bool Flag(SimBoardOptions& options, const std::string& key, const std::string& value)
{
    const auto given = options.Take(key);
    if (given && *given != value) {
        throw std::invalid_argument("--simulate: " + key + "=" + *given + " in \"" +
                                    options.Text() + "\": the only value is \"" + value + "\"");
    }
    return given.has_value();
}

}  // namespace

SimulatedBluetoothRobot::SimulatedBluetoothRobot(SimBoardOptions& options)
    : SimulatedBoard(options), flash_("flash", SimulatedBlockBootloaderBoard::kFlashSize)
{
    PairedDevice device;
    device.name = options.Take("btname").value_or("PV01500");
    const auto address = options.Take("address");
    device.address = address ? ParseAddress(*address, options.Text()) : kDefaultAddress;
    SetPaired(device);
    SetInterface(InterfaceClass::ComPort, 0, "Pacer Vettle (Bluetooth)");
    neverEnters_ = Flag(options, "bootloader", "never");
    wrongCrc_ = Flag(options, "verify", "wrong");
    AddMemory(flash_);
}

void SimulatedBluetoothRobot::OnReceive(const std::string& channel,
                                        const std::vector<std::uint8_t>& data)
{
    if (channel != SimRfcommStream::kChannel) {
        return;
    }
    for (const std::uint8_t byte : data) {
        // Feed returns false both for a frame still under way and for a damaged one; only a risen
        // damage count tells them apart, so the count is read before the byte goes in. The decoder
        // outlives the call, which lets a frame arrive split over several.
        const int damaged = decoder_.DamagedFrames();
        if (decoder_.Feed(byte)) {
            Handle(decoder_.Payload());
        } else if (decoder_.DamagedFrames() != damaged) {
            RefuseOnLink(data, "damaged frame");
        } else if (!decoder_.InFrame() && byte != BlockFrame::kEnd) {
            RefuseOnLink(data, "byte outside a frame");
        }
    }
}

void SimulatedBluetoothRobot::RefuseOnLink(std::span<const std::uint8_t> bytes,
                                           const std::string& reason)
{
    Refuse(SimRfcommStream::kChannel, bytes, reason);
}

void SimulatedBluetoothRobot::Answer(std::vector<std::uint8_t> payload)
{
    Reply(SimRfcommStream::kChannel, BlockFrame::Build(payload), kReplyLatencyMs);
}

void SimulatedBluetoothRobot::Handle(const std::vector<std::uint8_t>& payload)
{
    const std::vector<std::uint8_t> wake(std::begin(BTVettle::kWake), std::end(BTVettle::kWake));
    if (!bootloader_) {
        if (payload != wake) {
            RefuseOnLink(payload, "packet while the program runs");
            return;
        }
        // Nothing is sent and no refusal is recorded here, so the host meets plain silence and the
        // program keeps running.
        if (neverEnters_) {
            return;
        }
        bootloader_ = true;
        // An erase from an earlier stay does not count: after each entry the flash must be erased
        // again before a block is taken.
        erasedSinceEntry_ = false;
        std::vector<std::uint8_t> status{BTVettle::kStatus};
        // The minus one leaves out the terminating zero of the string.
        status.insert(status.end(), std::begin(kStatusText), std::end(kStatusText) - 1);
        Answer(std::move(status));
        return;
    }
    switch (payload[0]) {
        case BTVettle::kEnter:
            if (payload.size() != 1) {
                RefuseOnLink(payload, "bootloader entry with data");
                return;
            }
            Answer({BTVettle::kAcknowledge});
            return;
        case BTVettle::kErase:
            flash_.Erase();
            ++erased_;
            erasedSinceEntry_ = true;
            // Data records that come before an extended address record then land in the lowest 64
            // KiB.
            upperAddress_ = 0;
            Answer({BTVettle::kErased});
            return;
        case BTVettle::kBlock:
            if (!erasedSinceEntry_) {
                RefuseOnLink(payload, "program data before an erase");
                return;
            }
            // The command byte is skipped. On false the refusal is already recorded and the host
            // gets no answer; a block without records counts as taken.
            if (TakeRecords(payload.data() + 1, payload.size() - 1)) {
                Answer({BTVettle::kReady});
            }
            return;
        case BTVettle::kVerify: {
            if (payload.size() != 11) {
                RefuseOnLink(payload,
                             "verify packet of " + std::to_string(payload.size()) + " bytes");
                return;
            }
            // Reads a little-endian number from its last byte down: 00 10 00 00 gives 0x1000.
            const auto word = [&](std::size_t at, int bytes) {
                std::uint64_t value = 0;
                for (int i = bytes - 1; i >= 0; --i) {
                    value = (value << 8) | payload[at + static_cast<std::size_t>(i)];
                }
                return value;
            };
            // The start counts words while the flash is indexed by byte, hence the doubling:
            // 0x1000 becomes 0x2000. The length is already in bytes.
            std::uint16_t crc = FlashCrc(word(1, 4) * 2, word(5, 4));
            if (wrongCrc_) {
                // XOR with a mask other than zero changes any CRC, so this answer cannot be right
                // by chance.
                crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
            }
            Answer({BTVettle::kVerifyResult, static_cast<std::uint8_t>(crc & 0xFF),
                    static_cast<std::uint8_t>(crc >> 8)});
            return;
        }
        case BTVettle::kLaunch:
            bootloader_ = false;
            ++started_;
            Answer({BTVettle::kLaunched});
            return;
        default:
            if (payload == wake) {
                // Already in the bootloader: the program is not running to hear it.
                return;
            }
            RefuseOnLink(payload, "unknown command " + std::to_string(payload[0]));
            return;
    }
}

bool SimulatedBluetoothRobot::TakeRecords(const std::uint8_t* bytes, std::size_t length)
{
    // Checked whole before anything is written: a damaged packet changes nothing.
    std::vector<HexRecord::Parsed> records;
    std::size_t at = 0;
    while (at < length) {
        // Five bytes surround the data: the count, two for the address, the type and the checksum.
        // A record with 16 data bytes is 21 long.
        const std::size_t size = std::size_t{bytes[at]} + 5;
        const auto record = at + size <= length ? HexRecord::Parse({bytes + at, size})
                                                : std::optional<HexRecord::Parsed>();
        if (!record) {
            RefuseOnLink({bytes, length}, "bad record at packet offset " + std::to_string(at + 1));
            return false;
        }
        records.push_back(*record);
        at += size;
    }
    // The check follows address records in a local copy, so a refused packet leaves upperAddress_
    // as the last good one set it.
    std::uint32_t upper = upperAddress_;
    for (const HexRecord::Parsed& record : records) {
        if (record.type == HexRecord::kExtendedLinearAddress) {
            if (record.data.size() != 2) {
                RefuseOnLink({bytes, length}, "extended address record of " +
                                                  std::to_string(record.data.size()) + " bytes");
                return false;
            }
            upper = static_cast<std::uint32_t>((record.data[0] << 8) | record.data[1]) << 16;
        } else if (record.type == HexRecord::kData) {
            // The sum is taken in 64 bits so that it cannot wrap. With 0x55800 bytes of flash, 16
            // bytes at 0x557F0 end exactly at the limit and pass; at 0x557F1 they are refused.
            if (std::uint64_t{upper | record.address} + record.data.size() >
                flash_.Bytes().size()) {
                RefuseOnLink({bytes, length}, "data outside the flash");
                return false;
            }
        } else if (record.type != HexRecord::kEndOfFile) {
            RefuseOnLink({bytes, length}, "record type " + std::to_string(record.type));
            return false;
        }
    }
    for (const HexRecord::Parsed& record : records) {
        if (record.type == HexRecord::kExtendedLinearAddress) {
            upperAddress_ = static_cast<std::uint32_t>((record.data[0] << 8) | record.data[1])
                            << 16;
        } else if (record.type == HexRecord::kData) {
            auto& flash = flash_.Bytes();
            for (std::size_t i = 0; i < record.data.size(); ++i) {
                // AND can only clear bits, as programming flash does: 0x0F over 0xF0 leaves 0x00.
                flash[(upperAddress_ | record.address) + i] &= record.data[i];
            }
        }
    }
    return true;
}

std::uint16_t SimulatedBluetoothRobot::FlashCrc(std::uint64_t start, std::uint64_t length) const
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length);
    const auto& flash = flash_.Bytes();
    for (std::uint64_t address = start; address < start + length; ++address) {
        // The phantom byte of each instruction reads 0; beyond the flash reads as erased.
        const std::uint8_t erased = address % 4 == 3 ? 0x00 : 0xFF;
        const std::uint8_t value = address < flash.size() ? flash[address] : erased;
        // The phantom byte counts as 0 even where the image holds another value.
        bytes.push_back(address % 4 == 3 ? 0x00 : value);
    }
    return Crc16Xmodem::Compute(bytes);
}
