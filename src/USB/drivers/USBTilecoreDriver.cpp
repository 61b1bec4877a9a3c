/*
 * Programs a board over a serial port with short framed commands, each acknowledged by five bytes.
 * WriteChip selects the blocks it may write, then sends init, erase, the rows and deinit.
 * SendCommand frames and writes; ReadAck waits for the answer and returns an empty text for
 * success or an error text, which FailUnconfirmed turns into a failure. All of them share port_
 * and timing_, so a port object must exist before a command is sent. SendDebugCommand sends the
 * same commands one at a time and reports the outcome as a bool.
 */
#include "USB/drivers/USBTilecoreDriver.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <tuple>

#include "ApplicationProfile.h"
#include "CommandLineSwitches.h"
#include "ProgramBlock.h"
#include "USB/drivers/BlockBootloaderDriver.h"
#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"
#include "USB/framework/DeviceClock.h"
#include "USB/framework/DeviceHost.h"
#include "USB/framework/FlashRange.h"
#include "USB/framework/HardwareId.h"
#include "USB/framework/ReadArea.h"
#include "USB/framework/WarningList.h"
#include "USB/framework/WriteOutcome.h"
#include "USB/transport/QnSerialPort.h"
#include "UserProgram.h"

namespace {

constexpr const char* kSection = "Debug";
constexpr int kKind = 24;
constexpr int kDataBytes = 64;
// A row is 2048 / 64 = 32 data commands. The row step below has to stay equal to this size, or
// rows would overlap or leave gaps.
constexpr int kRowBytes = 2048;
constexpr std::uint32_t kRowStep = 0x800;
constexpr std::uint32_t kDefaultDebugAddress = 0x1D000000;
constexpr std::size_t kDataSettingLimit = 1024;
// A command's ':', letter, ';' and '\n' around its payload.
constexpr int kFrameBytes = 4;
// An acknowledgement is five bytes; one poll reads at most 16.
constexpr int kAckSize = 5;
constexpr int kPollRead = 16;
// The margin of an acknowledgement's wait, in polls of "ReturnWait".
constexpr int kAckPolls = 20;
// The board does not send this text: ReadAck uses it as its mark for a correct acknowledgement and
// as the text for the log.
constexpr const char* kGoodAck = "OK.\r\n";
constexpr int kDrainReads = 50;
constexpr int kDrainPauseMs = 100;
constexpr int kAfterSendMs = 1;
constexpr int kAfterAckMs = 10;
constexpr int kAfterRowMs = 50;

struct Range {
    std::uint32_t first;
    std::uint64_t end;  // one past the last address
};
constexpr Range kProgramFlash = {0x1D000000, 0x1D200000};
constexpr Range kBootFlash = {0x1FC00000, 0x1FC74000};

// A block has to lie wholly inside the range; one that sticks out at either side does not count,
// not even in part. Since the end is exclusive, a block ending exactly at 0x1D200000 still fits.
bool Within(const ProgramBlock& block, const Range& range)
{
    return block.start >= range.first && block.end() <= range.end;
}

// Lists the data of the blocks the write leaves out (boot flash without the configuration
// switch, anything outside the two flashes) as warnings, and returns it.
std::vector<DataRange> WarnNotWritten(const UserProgram& image,
                                      const std::function<bool(const ProgramBlock&)>& qualifies)
{
    const FlashRange programFlash(kProgramFlash.first, kProgramFlash.end, "the program flash is");
    const FlashRange bootFlash(kBootFlash.first, kBootFlash.end, "-config writes the boot flash");
    std::vector<DataRange> leftOut = DataRanges(image, [&](const ProgramBlock& block) {
        return !qualifies(block);
    });
    for (const DataRange& range : leftOut) {
        // Data wholly inside the boot flash gets the text that names the -config switch; other
        // data gets the program flash text.
        const bool inBootFlash = range.first >= kBootFlash.first && range.last < kBootFlash.end;
        AddWarning(20, (inBootFlash ? bootFlash : programFlash).NotWritten(range));
    }
    return leftOut;
}

std::string RowName(std::uint32_t address)
{
    char text[32];
    std::snprintf(text, sizeof text, "the row at 0x%08X", static_cast<unsigned>(address));
    return text;
}

std::string Format(const char* label, const std::string& result)
{
    std::string line = label;
    const std::size_t at = line.find("%s");
    // The result is inserted as plain text at the first "%s", so a percent sign inside it has no
    // effect.
    return at == std::string::npos ? line : line.replace(at, 2, result);
}

}  // namespace

// The profile can replace the product id text. FindDevice matches ports against that text, not
// against the 0x002D in the identity.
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
        // In an id such as USB\VID_12BF&PID_002D the vendor digits start at offset 8 and the
        // product digits at 17. The count goes up only when both match, because || stops at the
        // first true test: with one foreign port followed by two matching ones, index 1 picks the
        // third port.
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

// Calls the USBDevice version by name, so a KX330 override does not come into play.
void USBTilecoreDriver::VerifyChip(UserProgram* program, DeviceHost* host)
{
    USBDevice::VerifyChip(program, host);
}

// Sends nothing: WriteChip and EraseChip each begin with an init command of their own.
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

// The EEPROM area serves as the way into the host's debug view. Nothing is read, so the buffer
// stays untouched although the result is 1; any other area fails.
int USBTilecoreDriver::ReadChip(int, int, std::uint8_t*, DeviceHost* host, int area)
{
    if (area != ReadAreaEeprom) {
        CORVANE_FAIL_DETAIL(16, "USBTilecoreDriver::ReadChip",
                            "the Tilecores controller cannot send its flash back");
    }
    if (host) {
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
        // Limited to 0 through 60000 ms while still 64 bits wide, so a negative or huge setting
        // cannot turn into a wrong int.
        return static_cast<int>(
            std::clamp<std::int64_t>(CurrentProfile().GetInt(kSection, key, fallback), 0, 60000));
    };
    // The key is looked up exactly as spelled here; respelling it would make existing profiles
    // fall back to 0.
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

// Opens the port on first use and keeps it for later calls. ClearError acts as the probe: a port
// that fails it is marked closed, so the single IsOpen test catches both a port that never opened
// and one that has gone since.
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

// Frames the payload as ':', letter, payload, ';', '\n'; without a payload 'X' becomes the four
// bytes ":X;\n". A write error is not reported from here. If the port has gone it is marked
// closed, and ReadAck then finds no answer, unless acknowledgements are ignored.
void USBTilecoreDriver::SendCommand(char letter, const std::uint8_t* payload, int length)
{
    const std::uint8_t head[] = {':', static_cast<std::uint8_t>(letter)};
    const std::uint8_t tail[] = {';', '\n'};
    for (const auto& [bytes, count] : {std::pair{head, 2}, std::pair{payload, length},
                                       std::pair{static_cast<const std::uint8_t*>(tail), 2}}) {
        // The count test also skips a null payload, which comes with length 0.
        if (count > 0 && !port_->Write(bytes, count) && !port_->ClearError()) {
            port_->MarkClosed();
        }
    }
}

// An empty return means success and anything else is the error text. The caller passes the full
// frame length in `sent`, as the wait depends on it.
std::string USBTilecoreDriver::ReadAck(char letter, int sent, DeviceHost* host, const char* label,
                                      bool alwaysLog)
{
    Sleep(timing_.returnDelayMs);
    // Counts as success for the callers, so a write runs on without any confirmation.
    if (timing_.ignoreReturn) {
        return {};
    }
    // The command has to cross the line and the acknowledgement to come back before anything
    // can be read; the polls of "ReturnWait" are the margin on top.
    const int pollMs = std::max(timing_.returnWaitMs, 1);
    // Rounded up to whole milliseconds, so 6300 us counts as 7 ms. With the default "ReturnWait"
    // of 10, the margin added to it is 20 * 10 = 200 ms.
    const std::int64_t lineMs =
        (QnSerialPort::kLine.LineTimeUs(sent + kAckSize) + 999) / 1000;
    DeviceClock& clock = CurrentDeviceBus().Clock();
    const std::int64_t deadline = clock.NowMs() + lineMs + kAckPolls * pollMs;
    std::string result;
    std::array<std::uint8_t, kAckSize> ack{};
    int received = 0;
    while (result.empty()) {
        if (!port_->ClearError()) {
            port_->MarkClosed();  // the adapter has gone: nothing more will come
            break;
        }
        std::array<std::uint8_t, kPollRead> bytes{};
        // Asks for no more than is already waiting, so the deadline below governs the wait and not
        // the read.
        const int count = port_->Read(bytes.data(), std::min(port_->BytesWaiting(), kPollRead));
        char text[96];
        // One read may bring up to 16 bytes, but `ack` holds five; this test keeps the copy inside
        // it. With 3 bytes held and 4 more arriving, the answer is an error that names the 4 of
        // this read.
        if (received + count > kAckSize) {
            std::snprintf(text, sizeof text, "Error: <%d> bytes returned.\r\n", count);
            result = text;
        } else if (count > 0) {
            std::copy_n(bytes.begin(), count, ack.begin() + received);
            received += count;
        }
        if (result.empty() && received == kAckSize) {
            // The five bytes are examined however many reads brought them.
            const std::uint8_t expected[kAckSize] = {':', static_cast<std::uint8_t>(letter), 0x01,
                                                     ';', '\n'};
            if (std::equal(ack.begin(), ack.end(), expected)) {
                result = kGoodAck;
            } else {
                // Going through signed char widens bytes from 0x80 up with their sign, so 0xFF
                // prints as ffffffff. Even five of those need only 80 characters with the
                // terminating zero, which fits in `text`.
                auto signedByte = [&](int i) { return static_cast<int>(static_cast<signed char>(ack[i])); };
                std::snprintf(text, sizeof text,
                              "Error: unexpected return: <%x><%x><%x><%x><%x>.\r\n", signedByte(0),
                              signedByte(1), signedByte(2), signedByte(3), signedByte(4));
                result = text;
            }
        } else if (result.empty()) {
            // Tested after the read, so bytes that have already arrived are taken even when the
            // deadline has passed.
            if (clock.NowMs() >= deadline) {
                break;
            }
            Sleep(pollMs);
        }
    }
    // Reached empty on a timeout or a lost port. One to four bytes are reported by their count,
    // none at all as no return.
    if (result.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "Error: <%d> bytes returned.\r\n", received);
        result = received == 0 ? "Error: No return.\r\n" : text;
    }
    const bool good = result == kGoodAck;
    if (host && (alwaysLog || !good)) {
        host->AppendLog(Format(label, result));
    }
    return good ? std::string() : result;
}

// Sends a command without payload, so the frame bytes alone make up the length given to ReadAck.
std::string USBTilecoreDriver::Simple(char letter, DeviceHost* host, const char* label,
                                      bool alwaysLog)
{
    SendCommand(letter, nullptr, 0);
    Sleep(kAfterSendMs);
    return ReadAck(letter, kFrameBytes, host, label, alwaysLog);
}

void USBTilecoreDriver::FailUnconfirmed(const char* function, const std::string& what,
                                        const std::string& result)
{
    // A lost port fails with 40 and a missing or wrong acknowledgement on a working port with 6,
    // so the two can be told apart.
    if (!port_->IsOpen()) {
        CORVANE_FAIL_DETAIL(40, function, "the serial port has gone at " + what);
    }
    // The result text without its line end.
    const std::string seen = result.substr(0, result.find('\r'));
    CORVANE_FAIL_DETAIL(6, function, what + " not confirmed: " + seen);
}

void USBTilecoreDriver::Confirmed(char letter, DeviceHost* host, const char* label,
                                  const char* function, const std::string& what)
{
    if (const std::string result = Simple(letter, host, label, false); !result.empty()) {
        FailUnconfirmed(function, what, result);
    }
}

int USBTilecoreDriver::WriteChip(UserProgram* program, int, DeviceHost* host)
{
    static constexpr const char* kFunction = "USBTilecoreDriver::WriteChip";
    if (!program || program->IsEmpty()) {
        CORVANE_FAIL(18, kFunction);
    }
    // Without a host there are no switches to ask, so the boot flash is left out.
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
    // Each block goes as whole rows. Nothing to write: the board is not even erased.
    std::uint64_t rows = 0;
    for (const ProgramBlock* block : blocks) {
        // Rounded up per block, as rows are not shared between blocks: 5000 bytes take 3 rows. The
        // minimum of 1 matches the do loop below, which sends a row even for an empty block.
        rows += std::max<std::uint64_t>((block->length + kRowBytes - 1) / kRowBytes, 1);
    }
    // Planned before the port is opened or anything is erased, so a failure here leaves the board
    // as it was.
    PlanWrite(kFunction, rows * kRowBytes, WarnNotWritten(*program, qualifies),
              bootFlash ? "the board writes its program flash [1d000000]-[1d1fffff] and boot "
                          "flash [1fc00000]-[1fc73fff]"
                        : "the board writes its program flash [1d000000]-[1d1fffff], and its "
                          "boot flash with -config");
    if (host) {
        host->Progress().SetRange(0, blocks.front()->length / kDataBytes *
                                         static_cast<int>(blocks.size()));
    }
    EnsurePortWorks(kFunction);
    ReadTiming();
    if (timing_.ignoreReturn) {
        AddWarning(6, "IgnoreReturn is set: the board's acknowledgements were not read, so "
                      "nothing confirms that the rows were written");
    }
    // Bytes left over from earlier traffic would be counted into the first acknowledgement and
    // make it fail.
    port_->Purge(true, true);
    Confirmed('X', host, "Init send. Rx = %s", kFunction, "init");
    Sleep(kAfterAckMs);
    Confirmed('Z', host, "Erase send. Rx = %s", kFunction, "erase");
    Sleep(kAfterAckMs);
    for (const ProgramBlock* block : blocks) {
        std::uint32_t rowAddress = block->start;
        // Counts bytes through the whole block, across its rows. Padding advances it too, so after
        // each row it is a multiple of 2048 and the loop ends once it reaches the length.
        int i = 0;
        do {
            const std::string row = RowName(rowAddress);
            for (int command = 0; command < kRowBytes / kDataBytes; ++command) {
                std::array<std::uint8_t, kDataBytes> data{};
                for (int group = 0; group < kDataBytes; group += 4, i += 4) {
                    if (i >= block->length) {
                        continue;  // past the block: zeros
                    }
                    for (int k = 0; k < 4; ++k) {
                        // Reversing turns the bytes 11 22 33 44 into 44 33 22 11. The length test
                        // applies to the source index, so a short last group is padded in the
                        // right places: with only two bytes left, A and B, the reversed group is 0
                        // 0 B A.
                        const int from = i + (timing_.reversed ? 3 - k : k);
                        data[group + k] = from < block->length ? block->data()[from] : 0;
                    }
                }
                Sleep(timing_.transmitDelayMs);
                SendCommand('V', data.data(), kDataBytes);
                if (const std::string result =
                        ReadAck('V', kFrameBytes + kDataBytes, host, "Data send. Rx = %s", false);
                    !result.empty()) {
                    FailUnconfirmed(kFunction,
                                    "data command " + std::to_string(command + 1) + " of 32 for " + row,
                                    result);
                }
                if (host) {
                    host->Progress().Step();
                }
            }
            Sleep(timing_.transmitDelayMs);
            // The address goes high byte first whatever the byte order setting says: 0x1D000800 is
            // sent as 1D 00 08 00. It follows the 32 data commands because this command programs
            // the row they delivered.
            const std::uint8_t address[] = {
                static_cast<std::uint8_t>(rowAddress >> 24), static_cast<std::uint8_t>(rowAddress >> 16),
                static_cast<std::uint8_t>(rowAddress >> 8), static_cast<std::uint8_t>(rowAddress)};
            SendCommand('U', address, 4);
            if (const std::string result =
                    ReadAck('U', kFrameBytes + 4, host, "Address send. Rx = %s", false);
                !result.empty()) {
                FailUnconfirmed(kFunction, "the address command programming " + row, result);
            }
            // With a host the pause goes through PumpWait, and cancelling is offered only here,
            // after a complete row.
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
    Confirmed('Y', host, "Deinit send. Rx = %s", kFunction, "deinit");
    Sleep(kAfterAckMs);
    return 1;
}

// Runs a whole init, erase and deinit sequence of its own. WriteChip does not call it but sends
// its own erase between init and the rows.
void USBTilecoreDriver::EraseChip(int, int, DeviceHost* host)
{
    static constexpr const char* kFunction = "USBTilecoreDriver::EraseChip";
    EnsurePortWorks(kFunction);
    bool drained = false;
    // Empties the receive side until a read brings nothing, for at most 50 reads of 16 bytes with
    // 100 ms after each, about 5 seconds. If bytes still keep coming, that is only logged and the
    // erase goes ahead.
    for (int read = 0; read < kDrainReads && !drained; ++read) {
        std::array<std::uint8_t, kPollRead> bytes{};
        // A port that fails ClearError counts as drained here; the first command below then fails
        // as unconfirmed.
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
    // The order matters: init opens the sequence and deinit ends it, and a step that is not
    // confirmed stops the ones after it.
    for (const auto& [letter, label, what] : {std::tuple{'X', "Init send. Rx = %s", "init"},
                                              std::tuple{'Z', "Erase send. Rx = %s", "erase"},
                                              std::tuple{'Y', "Deinit send. Rx = %s", "deinit"}}) {
        Confirmed(letter, host, label, kFunction, what);
        Sleep(kAfterAckMs);
    }
}

bool USBTilecoreDriver::SendDebugCommand(int command, DeviceHost* host)
{
    // Only creates the port and does not test it, so a dead port shows up as a logged error and a
    // false result instead of a failure.
    if (!port_) {
        OpenPort();
    }
    switch (command) {
        case DebugInit:
            return Simple('X', host, "Init send. Rx = %s", true).empty();
        case DebugErase:
            return Simple('Z', host, "Erase send. Rx = %s", true).empty();
        case DebugData: {
            // Without the setting nothing is sent. Fewer than 64 bytes are filled up with zeros
            // and any beyond 64 are dropped.
            const auto data = CurrentProfile().GetBinary(kSection, "Data", kDataSettingLimit);
            if (!data) {
                return false;
            }
            std::array<std::uint8_t, kDataBytes> bytes{};
            std::copy_n(data->begin(), std::min<std::size_t>(data->size(), kDataBytes), bytes.begin());
            SendCommand('V', bytes.data(), kDataBytes);
            return ReadAck('V', kFrameBytes + kDataBytes, host, "Data send. Rx = %s", true).empty();
        }
        case DebugAddress: {
            // The cast keeps the low 32 bits of the setting.
            const auto address = static_cast<std::uint32_t>(
                CurrentProfile().GetInt(kSection, "Address", kDefaultDebugAddress));
            const std::uint8_t bytes[] = {
                static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
                static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
            SendCommand('U', bytes, 4);
            return ReadAck('U', kFrameBytes + 4, host, "Address send. Rx = %s", true).empty();
        }
        case DebugDeinit:
            return Simple('Y', host, "Deinit send. Rx = %s", true).empty();
        default:
            return false;
    }
}
