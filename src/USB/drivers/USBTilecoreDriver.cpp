#include "USB/drivers/USBTilecoreDriver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "ApplicationProfile.h"
#include "CommandLineSwitches.h"
#include "ProgramBlock.h"
#include "USB/drivers/BlockBootloaderDriver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/ReadArea.h"
#include "USB/framework/WarningList.h"
#include "USB/transport/QnSerialPort.h"
#include "UserProgram.h"

namespace {

constexpr const char* kSection = "Debug";
constexpr int kKind = 24;
constexpr int kDataBytes = 64;
constexpr int kRowBytes = 2048;
constexpr std::uint32_t kRowStep = 0x800;
constexpr std::uint32_t kDefaultDebugAddress = 0x1D000000;
constexpr std::size_t kDataSettingLimit = 1024;
// An acknowledgement is five bytes; one poll reads at most 16.
constexpr int kAckSize = 5;
constexpr int kPollRead = 16;
constexpr int kAckPolls = 20;
constexpr int kDrainReads = 50;
constexpr int kDrainPauseMs = 100;
constexpr int kAfterSendMs = 1;
constexpr int kAfterAckMs = 10;
constexpr int kAfterRowMs = 50;
// Acknowledgements in a row without a single byte after which a write or erase gives up: the
// board has stopped answering.
constexpr int kSilentAckLimit = 5;

struct Range {
    std::uint32_t first;
    std::uint64_t end;  // one past the last address
};
constexpr Range kProgramFlash = {0x1D000000, 0x1D200000};
constexpr Range kBootFlash = {0x1FC00000, 0x1FC74000};

bool Within(const ProgramBlock& block, const Range& range)
{
    return block.start >= range.first && block.end() <= range.end;
}

// Lists the data of the blocks the write leaves out: boot flash without the configuration
// switch, anything outside the two flashes.
void WarnNotWritten(const UserProgram& image,
                    const std::function<bool(const ProgramBlock&)>& qualifies)
{
    const FlashRange programFlash(kProgramFlash.first, kProgramFlash.end, "the program flash is");
    const FlashRange bootFlash(kBootFlash.first, kBootFlash.end, "-config writes the boot flash");
    for (const DataRange& range : DataRanges(image, [&](const ProgramBlock& block) {
             return !qualifies(block);
         })) {
        const bool inBootFlash = range.first >= kBootFlash.first && range.last < kBootFlash.end;
        AddWarning(20, (inBootFlash ? bootFlash : programFlash).NotWritten(range));
    }
}

std::string Format(const char* label, const std::string& result)
{
    std::string line = label;
    const std::size_t at = line.find("%s");
    return at == std::string::npos ? line : line.replace(at, 2, result);
}

}  // namespace

USBTilecoreDriver::USBTilecoreDriver()
    : USBKX330Driver(Identity{kKind, 0x002D, "Vid_12bf&Pid_002d", InterfaceClass::ComPort,
                              BlockBootloaderDriver::kChipId}),
      productIdText_(CurrentProfile().GetString(kSection, "TilecorePid", "002D"))
{
}

USBTilecoreDriver::~USBTilecoreDriver() = default;

std::unique_ptr<USBDevice> USBTilecoreDriver::CreateInstance() const
{
    return std::make_unique<USBTilecoreDriver>();
}

bool USBTilecoreDriver::FindDevice(int index)
{
    int seen = 0;
    for (const DeviceInfo& device : CurrentDeviceBus().EnumerateInterfaces(InterfaceClass::ComPort)) {
        if (!EqualsIgnoringCase(HardwareIdField(device.hardwareId, 8), vendorIdText_) ||
            !EqualsIgnoringCase(HardwareIdField(device.hardwareId, 17), productIdText_) ||
            seen++ != index) {
            continue;
        }
        Info().devicePath = device.devicePath;
        Info().hardwareId = device.hardwareId;
        Info().description = device.description;
        Info().portName = device.portName;
        Info().kind = kKind;
        Info().chipId = BlockBootloaderDriver::kChipId;
        return true;
    }
    return false;
}

void USBTilecoreDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    USBDevice::VerifyChip(program, host);
}

void USBTilecoreDriver::HoldInProgramming() {}

int USBTilecoreDriver::Execute(int)
{
    return 1;
}

int USBTilecoreDriver::ReportBoardVersion(std::string*)
{
    return 0;
}

void USBTilecoreDriver::CheckChipID(int* chipId, int* family)
{
    *chipId = BlockBootloaderDriver::kChipId;
    *family = BlockBootloaderDriver::kChipFamily;
}

int USBTilecoreDriver::ReadChip(int, int, std::uint8_t*, DeviceHost* host, int area)
{
    if (area == ReadAreaEeprom && host) {
        host->ShowTilecoresDebug(*this);
    }
    return 1;
}

void USBTilecoreDriver::OpenPort()
{
    // The setting names the port exactly; on this system a port is a device node, so the
    // Windows "\\.\" prefix for long COM names has no counterpart.
    std::string name = CurrentProfile().GetString(kSection, "PortOverride");
    if (name.empty()) {
        name = Info().portName;
    }
    port_ = std::make_unique<QnSerialPort>(name);
}

void USBTilecoreDriver::ReadTiming()
{
    auto milliseconds = [](const char* key, std::int64_t fallback) {
        return static_cast<int>(
            std::clamp<std::int64_t>(CurrentProfile().GetInt(kSection, key, fallback), 0, 60000));
    };
    timing_.reversed = CurrentProfile().GetInt(kSection, "Endinness", 0) != 0;
    timing_.returnDelayMs = milliseconds("ReturnDelay", 0);
    timing_.transmitDelayMs = milliseconds("TransmitDelay", 0);
    timing_.returnWaitMs = milliseconds("ReturnWait", 10);
    timing_.ignoreReturn = CurrentProfile().GetInt(kSection, "IgnoreReturn", 0) != 0;
}

void USBTilecoreDriver::Sleep(int milliseconds)
{
    if (milliseconds > 0) {
        CurrentDeviceBus().Clock().SleepMs(milliseconds);
    }
}

void USBTilecoreDriver::EnsurePortWorks(const char* function)
{
    if (!port_) {
        OpenPort();
    }
    if (!port_->ClearError()) {
        port_->MarkClosed();
    }
    if (!port_->IsOpen()) {
        CORVANE_FAIL_DETAIL(40, function, "the serial port of the board does not answer");
    }
}

void USBTilecoreDriver::SendCommand(char letter, const std::uint8_t* payload, int length)
{
    const std::uint8_t head[] = {':', static_cast<std::uint8_t>(letter)};
    const std::uint8_t tail[] = {';', '\n'};
    for (const auto& [bytes, count] : {std::pair{head, 2}, std::pair{payload, length},
                                       std::pair{static_cast<const std::uint8_t*>(tail), 2}}) {
        if (count > 0 && !port_->Write(bytes, count) && !port_->ClearError()) {
            port_->MarkClosed();
        }
    }
}

bool USBTilecoreDriver::ReadAck(char letter, DeviceHost* host, const char* label, bool alwaysLog)
{
    Sleep(timing_.returnDelayMs);
    if (timing_.ignoreReturn) {
        return true;
    }
    std::string result;
    int received = 0;
    for (int poll = 0; poll < kAckPolls && result.empty(); ++poll) {
        if (!port_->ClearError()) {
            port_->MarkClosed();  // the adapter has gone: nothing more will come
            break;
        }
        std::array<std::uint8_t, kPollRead> bytes{};
        const int count = port_->Read(bytes.data(), std::min(port_->BytesWaiting(), kPollRead));
        if (count == 0) {
            Sleep(timing_.returnWaitMs);
            continue;
        }
        char text[96];
        if (received + count > kAckSize) {
            std::snprintf(text, sizeof text, "Error: <%d> bytes returned.\r\n", count);
            result = text;
        } else if (count == kAckSize) {
            const std::uint8_t expected[kAckSize] = {':', static_cast<std::uint8_t>(letter), 0x01,
                                                     ';', '\n'};
            if (std::equal(bytes.begin(), bytes.begin() + kAckSize, expected)) {
                result = "OK.\r\n";
            } else {
                auto signedByte = [&](int i) { return static_cast<int>(static_cast<signed char>(bytes[i])); };
                std::snprintf(text, sizeof text,
                              "Error: unexpected return: <%x><%x><%x><%x><%x>.\r\n", signedByte(0),
                              signedByte(1), signedByte(2), signedByte(3), signedByte(4));
                result = text;
            }
        } else if (received + count == kAckSize) {
            result = "OK.\r\n";  // five bytes in pieces are taken as they are
        } else {
            Sleep(timing_.returnWaitMs);
        }
        received += count;
    }
    if (result.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "Error: <%d> bytes returned.\r\n", received);
        result = received == 0 ? "Error: No return.\r\n" : text;
    }
    silentAcks_ = received == 0 ? silentAcks_ + 1 : 0;
    const bool good = result == "OK.\r\n";
    if (host && (alwaysLog || !good)) {
        host->AppendLog(Format(label, result));
    }
    return good;
}

bool USBTilecoreDriver::Simple(char letter, DeviceHost* host, const char* label, bool alwaysLog)
{
    SendCommand(letter, nullptr, 0);
    Sleep(kAfterSendMs);
    return ReadAck(letter, host, label, alwaysLog);
}

int USBTilecoreDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    static constexpr const char* kFunction = "USBTilecoreDriver::WriteChip";
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, kFunction);
    }
    const bool bootFlash = host && host->switches().writeConfig;
    const auto qualifies = [&](const ProgramBlock& block) {
        return Within(block, kProgramFlash) || (bootFlash && Within(block, kBootFlash));
    };
    std::vector<const ProgramBlock*> blocks;
    for (const auto& block : program->Blocks()) {
        if (qualifies(*block)) {
            blocks.push_back(block.get());
        }
    }
    WarnNotWritten(*program, qualifies);
    if (!blocks.empty() && host) {
        host->Progress().SetRange(0, blocks.front()->length / kDataBytes *
                                         static_cast<int>(blocks.size()));
    }
    EnsurePortWorks(kFunction);
    ReadTiming();
    silentAcks_ = 0;
    // Between two commands: the port must still be there and the board must still answer.
    auto check = [this] {
        if (!port_->IsOpen()) {
            CORVANE_FAIL_DETAIL(40, kFunction, "the serial port has gone");
        }
        if (silentAcks_ >= kSilentAckLimit) {
            CORVANE_FAIL_DETAIL(6, kFunction, "the board stopped answering");
        }
    };
    port_->Purge(true, true);
    Simple('X', host, "Init send. Rx = %s", false);
    Sleep(kAfterAckMs);
    check();
    Simple('Z', host, "Erase send. Rx = %s", false);
    Sleep(kAfterAckMs);
    check();
    for (const ProgramBlock* block : blocks) {
        std::uint32_t rowAddress = block->start;
        int i = 0;
        do {
            for (int command = 0; command < kRowBytes / kDataBytes; ++command) {
                std::array<std::uint8_t, kDataBytes> data{};
                for (int group = 0; group < kDataBytes; group += 4, i += 4) {
                    if (i >= block->length) {
                        continue;  // past the block: zeros
                    }
                    for (int k = 0; k < 4; ++k) {
                        const int from = i + (timing_.reversed ? 3 - k : k);
                        data[group + k] = from < block->length ? block->data()[from] : 0;
                    }
                }
                Sleep(timing_.transmitDelayMs);
                SendCommand('V', data.data(), kDataBytes);
                ReadAck('V', host, "Data send. Rx = %s", false);
                check();
                if (host) {
                    host->Progress().Step();
                }
            }
            Sleep(timing_.transmitDelayMs);
            const std::uint8_t address[] = {
                static_cast<std::uint8_t>(rowAddress >> 24), static_cast<std::uint8_t>(rowAddress >> 16),
                static_cast<std::uint8_t>(rowAddress >> 8), static_cast<std::uint8_t>(rowAddress)};
            SendCommand('U', address, 4);
            ReadAck('U', host, "Address send. Rx = %s", false);
            check();
            if (host) {
                host->PumpWait(kAfterRowMs);
                host->CancelPoint();
            } else {
                Sleep(kAfterRowMs);
            }
            rowAddress += kRowStep;
        } while (i < block->length);
    }
    Sleep(kAfterAckMs);
    Simple('Y', host, "Deinit send. Rx = %s", false);
    Sleep(kAfterAckMs);
    check();
    return 1;
}

void USBTilecoreDriver::EraseChip(int, int, DeviceHost* host)
{
    static constexpr const char* kFunction = "USBTilecoreDriver::EraseChip";
    EnsurePortWorks(kFunction);
    bool drained = false;
    for (int read = 0; read < kDrainReads && !drained; ++read) {
        std::array<std::uint8_t, kPollRead> bytes{};
        const int count = port_->ClearError()
                              ? port_->Read(bytes.data(), std::min(port_->BytesWaiting(), kPollRead))
                              : 0;
        drained = count == 0;
        if (!drained) {
            Sleep(kDrainPauseMs);
        }
    }
    if (!drained && host) {
        host->AppendLog("Error: can't purge rx buffer.\r\n");
    }
    silentAcks_ = 0;
    for (const auto& [letter, label] : {std::pair{'X', "Init send. Rx = %s"},
                                        std::pair{'Z', "Erase send. Rx = %s"},
                                        std::pair{'Y', "Deinit send. Rx = %s"}}) {
        Simple(letter, host, label, false);
        Sleep(kAfterAckMs);
        if (!port_->IsOpen()) {
            CORVANE_FAIL_DETAIL(40, kFunction, "the serial port has gone");
        }
    }
    if (silentAcks_ == 3) {
        CORVANE_FAIL_DETAIL(6, kFunction, "the board did not answer");
    }
}

bool USBTilecoreDriver::SendDebugCommand(int command, DeviceHost* host)
{
    if (!port_) {
        OpenPort();
    }
    switch (command) {
        case DebugInit:
            return Simple('X', host, "Init send. Rx = %s", true);
        case DebugErase:
            return Simple('Z', host, "Erase send. Rx = %s", true);
        case DebugData: {
            const auto data = CurrentProfile().GetBinary(kSection, "Data", kDataSettingLimit);
            if (!data) {
                return false;
            }
            std::array<std::uint8_t, kDataBytes> bytes{};
            std::copy_n(data->begin(), std::min<std::size_t>(data->size(), kDataBytes), bytes.begin());
            SendCommand('V', bytes.data(), kDataBytes);
            return ReadAck('V', host, "Data send. Rx = %s", true);
        }
        case DebugAddress: {
            const auto address = static_cast<std::uint32_t>(
                CurrentProfile().GetInt(kSection, "Address", kDefaultDebugAddress));
            const std::uint8_t bytes[] = {
                static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
            SendCommand('U', bytes, 4);
            return ReadAck('U', host, "Address send. Rx = %s", true);
        }
        case DebugDeinit:
            return Simple('Y', host, "Deinit send. Rx = %s", true);
        default:
            return false;
    }
}
