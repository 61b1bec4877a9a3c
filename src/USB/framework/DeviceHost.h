#pragma once

#include <string>

#include "ProgressSink.h"
#include "USB/framework/OperationCancel.h"

class CommandLineSwitches;
class USBTilecoreDriver;

enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxResult { Ok, Cancel, Yes, No };

// The narrow view of the calling window that drivers get in WriteChip, ReadChip and EraseChip:
// the selected chip, the chip table, the switch record, the progress bar, the log and message
// boxes. The main window behaviour implements it for the Qt window and the console alike, and
// tests implement it to record what a driver reports.
class DeviceHost {
public:
    virtual ~DeviceHost() = default;

    virtual std::string selectedChipName() const = 0;
    // A driver that detected another chip and was told to use it makes it the selected one.
    virtual void setSelectedChipName(const std::string& name) = 0;
    virtual std::string chipTableName() const = 0;
    // The parsed command line (configuration settings `writeConfig`, `c0`, `c1`, `c2`).
    virtual const CommandLineSwitches& switches() const = 0;

    // The window's progress bar, the same one the program image reports loading on.
    virtual ProgressSink& Progress() = 0;

    // Appends text (lines end in "\r\n") to the output log.
    virtual void AppendLog(const std::string& text) = 0;

    virtual MessageBoxResult ShowMessageBox(const std::string& text, MessageBoxButtons buttons,
                                            MessageBoxIcon icon) = 0;

    // Waits `milliseconds` on the bus clock while the window keeps handling its events. The
    // base version only sleeps; a window overrides it to dispatch events during the wait.
    virtual void PumpWait(int milliseconds);

    // Shows the Tilecores debugging dialog for `driver` and returns when it closes (the
    // driver's read of area 1). The base version shows nothing.
    virtual void ShowTilecoresDebug(USBTilecoreDriver& driver);

    // The stop request that the operation under way answers to; the process's by default.
    virtual OperationCancel& Cancel();
    // A safe point of a driver's protocol: the transfer under way is complete and the board waits
    // for its next command. Raises failure 52 when a stop was requested.
    void CancelPoint();
};
