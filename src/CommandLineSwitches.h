#pragma once

#include <cstdint>
#include <string>

// The switches, values and program file name of the command line.
class CommandLineSwitches {
public:
    // An argument was taken as the program file name: the run is unattended.
    bool programFileGiven = false;
    // Drivers write the configuration area of the chip.
    bool writeConfig = false;
    // The board the unattended run expects, one flag per board switch.
    bool tiko28 = false;
    bool tiko40 = false;
    bool pc = false;
    bool hlpic = false;
    bool volc = false;
    bool stproto = false;
    bool stproject = false;
    bool tikodsp16 = false;
    bool pv = false;
    bool volcdsp16 = false;
    bool kx330 = false;
    bool tilecores = false;
    bool kx210v9BL = false;
    // Only the Bluetooth name and key settings dialog.
    bool BT = false;
    // Only the robot rename dialog.
    bool pvrename = false;
    // Configuration values for the AVR target of the TB5206 board.
    int32_t c0 = 0;
    int32_t c1 = 0;
    int32_t c2 = 0;
    std::string chipName;
    std::string programFile;
    std::string chipTableFile;

    bool operator==(const CommandLineSwitches&) const = default;
};
