#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ProgramFolder.h"
#include "TestFiles.h"
#include "USB/RecordingHost.h"
#include "USB/drivers/USBPPPDriver.h"
#include "USB/protocol/ProgrammerBoardProtocol.h"
#include "sim/bus/SimulatedBus.h"

// A programmer board behind a scripted transport: it answers every packet from a few settings
// and a small model of the target chip (a 14-bit-word PIC's address counter and words, a PIC18's
// table pointer and bytes), and records what the driver sent.
class ScriptedProgrammerBoard {
public:
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& packet)
    {
        using namespace ProgrammerBoard;
        packets.push_back(packet);
        std::vector<std::uint8_t> reply(64, 0);
        reply[0] = packet[0];
        switch (packet[0]) {
            case Version:
                reply = {0x00, 9, 1, 2, 3};
                break;
            case Supply:
                reply[2] = supply;
                break;
            case BoardConfig:
                reply[2] = typeFlag;
                reply[3] = scaleCode;
                break;
            case ChipIdQuery:
                reply[1] = variantId & 0xFF;
                reply[2] = variantId >> 8;
                break;
            case EnterProgMode:
                flashPointer = eepromPointer = 0;
                break;
            case ReadFlash:
                for (int i = 0; i < 32; ++i) {
                    reply[5 + i] = Byte(flash, flashPointer++);
                }
                break;
            case ReadEeprom:
                for (int i = 0; i < 32; ++i) {
                    reply[5 + i] = Byte(eeprom, eepromPointer++);
                }
                break;
            case Icsp:
                Transfer(packet, reply);
                break;
            default:
                break;
        }
        return reply;
    }

    // ICSP transfers as "kind code operand" in hex, such as "9 1d 010a".
    std::vector<std::string> Transfers() const
    {
        std::vector<std::string> list;
        for (const auto& p : packets) {
            if (p[0] == ProgrammerBoard::Icsp) {
                char text[32];
                std::snprintf(text, sizeof text, "%x %x %04x", p[2], p[3], p[5] | (p[6] << 8));
                list.push_back(text);
            }
        }
        return list;
    }
    // Packets that begin with `command`, as hex.
    std::vector<std::string> Sent(std::uint8_t command) const
    {
        std::vector<std::string> list;
        for (const auto& p : packets) {
            if (p[0] == command) {
                std::string hex;
                for (std::uint8_t b : p) {
                    char two[3];
                    std::snprintf(two, sizeof two, "%02x", b);
                    hex += two;
                }
                list.push_back(hex);
            }
        }
        return list;
    }
    int Count(std::uint8_t command) const { return static_cast<int>(Sent(command).size()); }

    std::uint8_t supply = 200;
    std::uint8_t typeFlag = 1;
    std::uint8_t scaleCode = 0;
    int variantId = 0x3FFF;
    std::map<int, std::uint16_t> pic16Words;       // by word address; 0x3FFF elsewhere
    std::map<std::uint32_t, std::uint8_t> pic18Bytes;  // by address; 0 elsewhere
    std::vector<std::uint8_t> flash;               // what packet 0x01 reads
    std::vector<std::uint8_t> eeprom;              // what packet 0x04 reads
    std::vector<std::vector<std::uint8_t>> packets;

private:
    static std::uint8_t Byte(const std::vector<std::uint8_t>& memory, std::size_t at)
    {
        return at < memory.size() ? memory[at] : 0xFF;
    }

    void Transfer(const std::vector<std::uint8_t>& packet, std::vector<std::uint8_t>& reply)
    {
        const int kind = packet[2];
        const int code = packet[3];
        const int operand = packet[5] | (packet[6] << 8);
        int word = 0;
        if (kind == 1 && code == 0) {
            pc = 0x2000;
        } else if (kind == 0 && code == 6) {
            ++pc;
        } else if (kind == 2 && code == 4) {
            const auto found = pic16Words.find(pc);
            word = found == pic16Words.end() ? 0x3FFF : found->second;
        } else if (kind == 3 && code == 0) {
            if ((operand & 0xFF00) == 0x0E00) {
                w = operand & 0xFF;
            } else if (operand == 0x6EF8) {
                tblptr = (tblptr & 0x00FFFF) | (w << 16);
            } else if (operand == 0x6EF7) {
                tblptr = (tblptr & 0xFF00FF) | (w << 8);
            } else if (operand == 0x6EF6) {
                tblptr = (tblptr & 0xFFFF00) | w;
            }
        } else if (kind == 4 && code == 9) {
            const auto found = pic18Bytes.find(tblptr++);
            word = found == pic18Bytes.end() ? 0 : found->second;
        }
        reply[1] = 8;
        reply[2] = word & 0xFF;
        reply[3] = word >> 8;
    }

    int pc = 0;
    std::uint32_t w = 0;
    std::uint32_t tblptr = 0;
    std::size_t flashPointer = 0;
    std::size_t eepromPointer = 0;
};

// The driver with its packet layer going to a ScriptedProgrammerBoard.
class ScriptedPPPDriver : public USBPPPDriver {
public:
    explicit ScriptedPPPDriver(ScriptedProgrammerBoard& board, int kind = 9)
        : board_(board), kind_(kind)
    {
    }
    int GetBoardType() override { return kind_; }
    bool Open() override { return true; }
    bool IsOpen() override { return true; }
    void Close() override {}
    void SendPacket(const std::uint8_t* packet, int length, int) override
    {
        pending_ = board_.Answer(std::vector<std::uint8_t>(packet, packet + length));
    }
    void ReceivePacket(std::uint8_t* buffer, int* length, int) override
    {
        *length = std::min<int>(*length, static_cast<int>(pending_.size()));
        std::copy_n(pending_.begin(), *length, buffer);
    }

private:
    ScriptedProgrammerBoard& board_;
    int kind_;
    std::vector<std::uint8_t> pending_;
};

// A calling window whose message boxes answer as told, in order (Ok when none is left).
class PromptingHost : public RecordingHost {
public:
    MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                    MessageBoxIcon icon) override
    {
        RecordingHost::ShowMessageBox(text, buttons, icon);
        prompts.push_back(text);
        if (answers.empty()) {
            return MessageBoxResult::Ok;
        }
        const MessageBoxResult answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<MessageBoxResult> answers;
    std::vector<std::string> prompts;
};

// Virtual time for a test: an empty simulated bus is installed while it lives, so the waits
// of a driver cost nothing.
class VirtualTime {
public:
    VirtualTime() : previous_(InstallDeviceBus(std::make_shared<SimulatedBus>())) {}
    ~VirtualTime() { InstallDeviceBus(previous_); }
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

private:
    std::shared_ptr<DeviceBus> previous_;
};

// The data folder of a test: the delivered 8-bit chip table and the script files it writes.
class ScriptFolder {
public:
    ScriptFolder() : previous_(ProgramFolder)
    {
        ProgramFolder = dir_.Path().string() + "/";
        std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR) + "/data/8bConfigData.csv",
                                   dir_.File("8bConfigData.csv"));
    }
    ~ScriptFolder() { ProgramFolder = previous_; }
    ScriptFolder(const ScriptFolder&) = delete;
    ScriptFolder& operator=(const ScriptFolder&) = delete;

    void Scripts(const std::string& markup, const std::string& chipScripts)
    {
        WriteFile(dir_.File("ppp_script_data.cfg"), "<root><scripts>" + markup + "</scripts></root>");
        WriteFile(dir_.File("ppp_chip_script.cfg"), chipScripts);
    }

private:
    TempDir dir_;
    std::string previous_;
};
