/*
 * Looks up a pressed control in one constant table and has the driver send that button's debug
 * command.
 */
#include "Dialog/CTilecoresDebug.h"

#include <array>

#include "USB/drivers/USBTilecoreDriver.h"

std::span<const CTilecoresDebug::Button> CTilecoresDebug::Buttons()
{
    // Static storage keeps the returned span valid after the call.
    static constexpr std::array<Button, 5> kButtons = {{
        {1028, "1) Init: ':X;\\n'", USBTilecoreDriver::DebugInit},
        {1029, "2) Erase: ':Z;\\n'", USBTilecoreDriver::DebugErase},
        {1030, "3) Send16: ':V<32-bitInst0><32-bitInst1>..<32-bitInst15>;\\n'",
         USBTilecoreDriver::DebugData},
        {1031, "4) ProgramRow: ':U<32-bitAddress>;\\n'", USBTilecoreDriver::DebugAddress},
        {1032, "5) Deinit: ':Y;\\n'", USBTilecoreDriver::DebugDeinit},
    }};
    return kButtons;
}

// Returns false only for the close control; an id missing from the table sends nothing and still
// gives true.
bool CTilecoresDebug::Press(int control)
{
    if (control == kCloseControl) {
        return false;
    }
    for (const Button& button : Buttons()) {
        if (button.control == control) {
            driver_.SendDebugCommand(button.command, host_);
        }
    }
    return true;
}
