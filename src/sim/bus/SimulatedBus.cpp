/*
 * Presents a list of simulated boards as a device bus: it lists them, opens them by path, port
 * name or Bluetooth address, and reports when the attached ones change. AddBoard ties each board
 * to the shared clock, the optional trace and a save callback, and has to come before a board can
 * be listed or opened. The boards are asked afresh whether they are attached; only
 * PollDeviceChanges compares the answer with the remembered lastSeen_. With a state folder set,
 * memories are loaded as a board is added and saved on changes and at the end, until a failed save
 * on a change sets stateError_ and stops both.
 */
#include "sim/bus/SimulatedBus.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <stop_token>
#include <system_error>

#include "sim/bus/SimHidDevice.h"
#include "sim/bus/SimRfcommStream.h"
#include "sim/bus/SimSerialDevice.h"
#include "sim/bus/SimUsbPipeDevice.h"

namespace {

// The memories are saved when the run ends; a folder that cannot take them is refused before.
void CheckStateFolder(const std::string& folder)
{
    // The error_code overloads report file system errors without throwing, so a failure ends in a
    // message that names the option. A folder that already exists is not an error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        throw std::runtime_error("--sim-state: cannot make the folder \"" + folder + "\"" +
                                 (error ? ": " + error.message() : std::string()));
    }
    // Making files in a folder takes both write and search permission on it, so both are asked
    // for.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw std::runtime_error("--sim-state: cannot write to the folder \"" + folder +
                                 "\": " + std::strerror(errno));
    }
}

// Everything but HID and COM ports counts as a pipe class, so a value added to InterfaceClass can
// be opened through DoOpenUsbDevice unless it is excluded here.
bool IsPipeClass(InterfaceClass cls)
{
    return cls != InterfaceClass::Hid && cls != InterfaceClass::ComPort;
}

}  // namespace

// The clock reads options_.fast because the parameter has been moved from by then. This relies on
// options_ being declared before clock_ in the class, as members are initialized in declaration
// order.
SimulatedBus::SimulatedBus(SimulatedBusOptions options)
    : options_(std::move(options)), clock_(options_.fast)
{
    if (!options_.stateDir.empty()) {
        CheckStateFolder(options_.stateDir);
    }
    if (!options_.traceFile.empty()) {
        trace_ = std::make_unique<WireTrace>(options_.traceFile);
    }
}

std::string SimulatedBus::SimulationNotice() const
{
    std::string names;
    for (const auto& board : boards_) {
        names += (names.empty() ? "" : ", ") + board->Name();
    }
    return "simulated boards: " + names + "; no hardware is touched";
}

SimulatedBus::~SimulatedBus()
{
    // An exception leaving a destructor would end the program, so a failed save is only printed.
    // After a failed SaveChange nothing is written here, and the files keep what they last held.
    try {
        if (stateError_.empty()) {
            SaveState();
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
    }
}

void SimulatedBus::AddBoard(std::shared_ptr<SimulatedBoard> board)
{
    // The callback holds a plain pointer to this bus, so a board must not report changes once the
    // bus is gone. The trace pointer is null when no trace file was given.
    board->Connect(&clock_, trace_.get(),
                   [this](SimulatedBoard& changed, const SimulatedMemory& memory) {
                       SaveChange(changed, memory);
                   });
    if (!options_.stateDir.empty()) {
        for (SimulatedMemory* memory : board->Memories()) {
            memory->Load(options_.stateDir, board->Name());
        }
    }
    // Reached only when every memory has loaded: if Load throws, the board never joins the bus.
    boards_.push_back(board);
    // Takes the baseline again, so a board that is already attached when added is not reported as
    // a change by the next poll.
    lastSeen_ = AttachedPaths();
}

void SimulatedBus::SaveState()
{
    if (options_.stateDir.empty()) {
        return;
    }
    for (const auto& board : boards_) {
        for (const SimulatedMemory* memory : board->Memories()) {
            memory->Save(options_.stateDir, board->Name());
        }
    }
}

std::vector<std::string> SimulatedBus::Refusals() const
{
    std::vector<std::string> all;
    for (const auto& board : boards_) {
        for (const std::string& reason : board->Refusals()) {
            all.push_back(board->Name() + " " + reason);
        }
    }
    return all;
}

std::vector<std::string> SimulatedBus::TakeRefusals()
{
    // The texts are collected before the boards forget them; the other way round the list would
    // come back empty.
    std::vector<std::string> all = Refusals();
    for (const auto& board : boards_) {
        board->TakeRefusals();
    }
    return all;
}

void SimulatedBus::SaveChange(SimulatedBoard& board, const SimulatedMemory& memory)
{
    // Once one save has failed, later changes are not saved for any board, so stateError_ keeps
    // the first cause.
    if (options_.stateDir.empty() || !options_.saveEachChange || !stateError_.empty()) {
        return;
    }
    try {
        memory.Save(options_.stateDir, board.Name());
    } catch (const std::exception& error) {
        stateError_ = error.what();
        std::cerr << "corvane: " << stateError_ << "; the simulated board \"" << board.Name()
                  << "\" is removed\n";
        board.Remove();
    }
}

std::vector<DeviceInfo> SimulatedBus::EnumerateInterfaces(InterfaceClass cls)
{
    std::vector<DeviceInfo> devices;
    for (const auto& board : boards_) {
        // Paired boards are left out whatever their class; they are listed by ListPairedDevices
        // and reached by address.
        if (board->Class() == cls && !board->Paired() && board->IsAttached()) {
            devices.push_back(board->Describe());
        }
    }
    return devices;
}

std::vector<PairedDevice> SimulatedBus::ListPairedDevices()
{
    // A paired device stays listed while it is out of reach, as with a real radio.
    std::vector<PairedDevice> devices;
    for (const auto& board : boards_) {
        if (board->Paired()) {
            devices.push_back(*board->Paired());
        }
    }
    return devices;
}

std::string SimulatedBus::AccessProblem(const DeviceInfo& device)
{
    const auto board = FindAttached(device.devicePath, false);
    // An empty text stands both for a device that is not attached and for one that can be opened.
    if (!board) {
        return {};
    }
    return board->AccessDenied() ? PermissionText(device.devicePath)
           : board->Busy()       ? BusyText(device.devicePath)
                                 : std::string();
}

int SimulatedBus::DeviceChangeFd()
{
    // There is no descriptor to wait on: changes come from the clock and are found by comparing
    // paths in PollDeviceChanges.
    return -1;
}

std::vector<std::string> SimulatedBus::AttachedPaths() const
{
    std::vector<std::string> paths;
    for (const auto& board : boards_) {
        if (board->IsAttached()) {
            paths.push_back(board->Describe().devicePath);
        }
    }
    return paths;
}

bool SimulatedBus::PollDeviceChanges()
{
    auto seen = AttachedPaths();
    // Both lists follow the order of boards_, so they differ only when a path came, went or
    // changed. Paired boards count here too.
    if (seen == lastSeen_) {
        return false;
    }
    // Stored before the notification, so a listener that polls again does not find the same change
    // twice.
    lastSeen_ = std::move(seen);
    NotifyDeviceChange();
    return true;
}

bool SimulatedBus::WaitForDeviceChange(int timeoutMs)
{
    if (PollDeviceChanges()) {
        return true;
    }
    // NextChange has a value whenever it is given a limit, so the dereference holds. At time 200
    // with a time-out of 1000 and a board attaching at 700, the sleep ends at min(1200, 700) = 700
    // and the poll then sees the board. A negative time-out counts as 0.
    clock_.SleepUntil(*NextChange(clock_.NowMs() + std::max(timeoutMs, 0)));
    return PollDeviceChanges();
}

void SimulatedBus::PassIdleTime(std::optional<std::int64_t> untilMs)
{
    // In real time the clock runs by itself, and with other threads taking part the time may only
    // move when they all wait. Skipping ahead is left to a caller that is alone.
    if (!clock_.IsFast() || !clock_.CallerAlone()) {
        return;
    }
    // Without a limit and without a coming change there is nothing to skip to, and time stays
    // where it is.
    if (const auto next = NextChange(untilMs)) {
        clock_.SleepUntil(*next);
        PollDeviceChanges();
    }
}

std::optional<std::int64_t> SimulatedBus::NextChange(std::optional<std::int64_t> limitMs) const
{
    std::optional<std::int64_t> next = limitMs;
    for (const auto& board : boards_) {
        if (const auto change = board->NextChange()) {
            next = next ? std::min(*next, *change) : *change;
        }
    }
    return next;
}

std::shared_ptr<SimulatedBoard> SimulatedBus::FindAttached(const std::string& path,
                                                           bool byPortName) const
{
    for (const auto& board : boards_) {
        if (!board->IsAttached() || board->Paired()) {
            continue;
        }
        const DeviceInfo info = board->Describe();
        // An empty path matches nothing, so a board with an empty port name cannot be picked by an
        // empty request. If two boards share a path, the one added first wins.
        if ((byPortName ? info.portName : info.devicePath) == path && !path.empty()) {
            return board;
        }
    }
    return nullptr;
}

template <class Handle>
OpenResult<Handle> SimulatedBus::Refuse(OpenStatus status, const std::string& what) const
{
    OpenResult<Handle> result;
    result.status = status;
    // Every status other than PermissionDenied and Busy gets the "No simulated device" text, so a
    // new kind of refusal needs its own branch here.
    result.detail = status == OpenStatus::PermissionDenied ? PermissionText(what)
                    : status == OpenStatus::Busy           ? BusyText(what)
                                                           : "No simulated device " + what;
    return result;
}

OpenResult<UsbPipeDevice> SimulatedBus::DoOpenUsbDevice(const std::string& devicePath)
{
    const auto board = FindAttached(devicePath, false);
    // A board of another class is answered as not found, and before access and use are looked at,
    // so the caller learns of a denial or a busy device only for one it could open this way.
    if (!board || !IsPipeClass(board->Class())) {
        return Refuse<UsbPipeDevice>(OpenStatus::NotFound, devicePath);
    }
    if (board->AccessDenied()) {
        return Refuse<UsbPipeDevice>(OpenStatus::PermissionDenied, devicePath);
    }
    if (board->Busy()) {
        return Refuse<UsbPipeDevice>(OpenStatus::Busy, devicePath);
    }
    return {std::make_unique<SimUsbPipeDevice>(board), OpenStatus::Ok, {}};
}

OpenResult<HidDevice> SimulatedBus::DoOpenHid(const std::string& devicePath)
{
    const auto board = FindAttached(devicePath, false);
    if (!board || board->Class() != InterfaceClass::Hid) {
        return Refuse<HidDevice>(OpenStatus::NotFound, devicePath);
    }
    if (board->AccessDenied()) {
        return Refuse<HidDevice>(OpenStatus::PermissionDenied, devicePath);
    }
    if (board->Busy()) {
        return Refuse<HidDevice>(OpenStatus::Busy, devicePath);
    }
    return {std::make_unique<SimHidDevice>(board), OpenStatus::Ok, {}};
}

OpenResult<SerialDevice> SimulatedBus::DoOpenSerial(const std::string& portName)
{
    // The port name alone picks the board here; its class is not looked at.
    const auto board = FindAttached(portName, true);
    if (!board) {
        return Refuse<SerialDevice>(OpenStatus::NotFound, portName);
    }
    if (board->AccessDenied()) {
        return Refuse<SerialDevice>(OpenStatus::PermissionDenied, portName);
    }
    if (board->Busy()) {
        return Refuse<SerialDevice>(OpenStatus::Busy, portName);
    }
    return {std::make_unique<SimSerialDevice>(board), OpenStatus::Ok, {}};
}

OpenResult<RfcommStream> SimulatedBus::DoConnectRfcomm(std::uint64_t address,
                                                       std::stop_token cancel)
{
    for (const auto& board : boards_) {
        if (!board->Paired() || board->Paired()->address != address) {
            continue;
        }
        OpenResult<RfcommStream> result;
        if (!board->IsAttached()) {
            // The robot is switched off or out of range: the connection times out, unless the
            // caller gives up first.
            const std::stop_callback wake(cancel, [this] { clock_.Wake(); });
            // The wait can end early through Wake, so the loop tests both the stop request and the
            // time again. Started at 1200, it gives up at 6200. With a stop already requested the
            // loop is not entered at all.
            const std::int64_t deadline = clock_.NowMs() + kConnectTimeoutMs;
            while (!cancel.stop_requested() && clock_.NowMs() < deadline) {
                clock_.WaitUntil(deadline, [&cancel] { return cancel.stop_requested(); });
            }
            result.status = OpenStatus::Failed;
            // A stop request decides the text even if it arrives just as the time runs out; the
            // status is Failed either way.
            result.detail =
                std::generic_category().message(cancel.stop_requested() ? ECANCELED : EHOSTDOWN);
            return result;
        }
        return {std::make_unique<SimRfcommStream>(board, clock_), OpenStatus::Ok, {}};
    }
    return Refuse<RfcommStream>(OpenStatus::NotFound, "at that Bluetooth address");
}
