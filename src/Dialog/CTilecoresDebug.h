#pragma once

#include <span>

class DeviceHost;
class USBTilecoreDriver;

// The behaviour of the Tilecores debugging dialog, without a toolkit: the window builds its
// caption, text and buttons from the tables below and calls Press with a button's control id.
// Each of the five command buttons hands its command number to the driver, which sends the
// command and writes its answer to the log; Close (control 2) ends the dialog. Any button may
// be pressed in any order, any number of times.
class CTilecoresDebug {
public:
    static constexpr int kResourceId = 243;
    static constexpr const char* kCaption = "TileCores debugging";
    static constexpr const char* kPrompt = "Select an option:";
    static constexpr int kCloseControl = 2;
    static constexpr const char* kCloseCaption = "Close";

    struct Button {
        int control;
        const char* caption;
        int command;  // given to USBTilecoreDriver::SendDebugCommand
    };
    static std::span<const Button> Buttons();

    // `host` is the calling window: the driver logs to it.
    CTilecoresDebug(USBTilecoreDriver& driver, DeviceHost* host) : driver_(driver), host_(host) {}

    // Handles a button; false when it closes the dialog.
    bool Press(int control);

private:
    USBTilecoreDriver& driver_;
    DeviceHost* host_;
};
