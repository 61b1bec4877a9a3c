/*
 * Decodes a byte stream into commands and carries them out on two simulated flash memories. Feed
 * collects bytes until a command is complete, Execute runs it and yields the status byte, and Feed
 * appends the answer. The host sends init, fills the row buffer with 32 data commands, then sends
 * an address, at which ProgramRow writes the whole row. Refusals and memory changes go to the
 * owner through two callbacks.
 */
#include "sim/boards/TilecoresFirmware.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr int kDataBytes = 64;
constexpr int kRowBytes = 2048;
constexpr int kPiecesPerRow = kRowBytes / kDataBytes;

// Payload bytes of each command, or -1 for an unknown letter.
int PayloadOf(char letter)
{
    switch (letter) {
        case 'X':
        case 'Z':
        case 'Y':
            return 0;
        case 'V':
            return kDataBytes;
        case 'U':
            return 4;
        default:
            return -1;
    }
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

TilecoresFirmware::TilecoresFirmware(RefuseFunction refuse, ChangeFunction changed)
    : program_("program", kProgramFlashSize),
      boot_("boot", kBootFlashSize),
      row_(kRowBytes, 0xFF),
      refuse_(std::move(refuse)),
      changed_(std::move(changed))
{
}

std::vector<std::uint8_t> TilecoresFirmware::Feed(std::span<const std::uint8_t> bytes)
{
    // Bytes of an unfinished command stay in pending_ for the next call, so a command may arrive
    // in several parts.
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<std::uint8_t> answer;
    while (!pending_.empty()) {
        // Skips to the next ':', or drops everything if there is none. Broken framing is reported
        // to the owner but gets no answer on the line.
        if (pending_[0] != ':') {
            const auto next = std::find(pending_.begin(), pending_.end(), ':');
            Refuse(std::to_string(next - pending_.begin()) + " bytes outside a command");
            pending_.erase(pending_.begin(), next);
            continue;
        }
        if (pending_.size() < 2) {
            break;
        }
        const char letter = static_cast<char>(pending_[1]);
        const int payload = PayloadOf(letter);
        if (payload < 0) {
            Refuse(std::string("unknown command '") + letter + "'");
            // Only the ':' goes, so a real command further on is still found. For ":Q;\n" this
            // means a second refusal, for the 3 bytes left over.
            pending_.erase(pending_.begin());
            continue;
        }
        // The length comes from the letter, not from a search for ';', because the payload may
        // hold any byte value. A data command has 2 + 64 + 2 = 68 bytes.
        const std::size_t length = 2 + static_cast<std::size_t>(payload) + 2;
        if (pending_.size() < length) {
            break;
        }
        if (pending_[length - 2] != ';' || pending_[length - 1] != '\n') {
            Refuse(std::string("command '") + letter + "' not ended by \";\\n\"");
            pending_.erase(pending_.begin());
            continue;
        }
        const std::uint8_t status =
            Execute(letter, std::span(pending_).subspan(2, static_cast<std::size_t>(payload)));
        answer.insert(answer.end(), {':', static_cast<std::uint8_t>(letter), status, ';', '\n'});
        // Has to follow Execute, whose payload is a view into pending_.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
    }
    return answer;
}

bool TilecoresFirmware::Refuse(const std::string& reason)
{
    refuse_(reason);
    return false;
}

void TilecoresFirmware::Changed(const SimulatedMemory& memory)
{
    if (changed_) {
        changed_(memory);
    }
}

std::uint8_t TilecoresFirmware::Execute(char letter, std::span<const std::uint8_t> payload)
{
    // Recorded before the checks, so refused commands are in the list too.
    commands_ += letter;
    if (letter == 'X') {
        initialised_ = true;
        // Init is taken at any time, and a repeated one drops a partly filled row.
        rowPieces_ = 0;
        return 1;
    }
    if (!initialised_) {
        Refuse(std::string("command '") + letter + "' before init");
        return 0;
    }
    switch (letter) {
        case 'Z':
            program_.Erase();
            boot_.Erase();
            Changed(program_);
            Changed(boot_);
            return 1;
        case 'V':
            if (rowPieces_ == kPiecesPerRow) {
                Refuse("a 33rd data command for one row");
                return 0;
            }
            std::copy(payload.begin(), payload.end(), row_.begin() + rowPieces_ * kDataBytes);
            ++rowPieces_;
            return 1;
        case 'U': {
            const std::uint32_t address = static_cast<std::uint32_t>(payload[0]) << 24 |
                                          payload[1] << 16 | payload[2] << 8 | payload[3];
            return ProgramRow(address) ? 1 : 0;
        }
        case 'Y':
            initialised_ = false;
            return 1;
        default:
            return 0;
    }
}

bool TilecoresFirmware::ProgramRow(std::uint32_t address)
{
    // The count restarts whether or not the row is accepted, so after a refusal the host must send
    // all 32 pieces again.
    if (rowPieces_ != kPiecesPerRow) {
        const int pieces = rowPieces_;
        rowPieces_ = 0;
        return Refuse("row at " + Hex(address) + " after " + std::to_string(pieces) +
                      " data commands, not 32");
    }
    rowPieces_ = 0;
    SimulatedMemory* memory = nullptr;
    std::uint32_t offset = 0;
    if (address >= kProgramFlash && address - kProgramFlash < kProgramFlashSize) {
        memory = &program_;
        offset = address - kProgramFlash;
    } else if (address >= kBootFlash && address - kBootFlash < kBootFlashSize) {
        memory = &boot_;
        offset = address - kBootFlash;
    }
    // Both flash sizes are multiples of 2048, so a row that starts on a boundary inside the flash
    // also ends inside it.
    if (!memory || offset % kRowBytes != 0) {
        return Refuse("row at " + Hex(address) + " outside the flash or not on a row boundary");
    }
    bool erased = true;
    for (int i = 0; i < kRowBytes; ++i) {
        std::uint8_t& cell = memory->Bytes()[offset + static_cast<std::uint32_t>(i)];
        // Has to read the cell before the next line changes it.
        erased = erased && cell == 0xFF;
        cell &= row_[static_cast<std::size_t>(i)];
    }
    std::fill(row_.begin(), row_.end(), 0xFF);
    Changed(*memory);
    // By now the row is written: over unerased flash the cells hold the old and new bits ANDed,
    // and the status is still 0x00.
    return erased || Refuse("row at " + Hex(address) + " programmed over unerased flash");
}
