#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandLineSwitches.h"

// What the command line asks the front end (the window or the console) to do.
struct FrontEndRequest {
    enum class Command {
        Run,    // the window, or the unattended run when a program file is named
        Read,   // --read FILE: read the first board's chip into FILE
        Erase,  // --erase: erase the first board's chip
    };

    Command command = Command::Run;
    CommandLineSwitches switches;
    // The arguments the switch parser saw, in order (the mismatch messages list the switches).
    std::vector<std::string> arguments;
    std::string readFile;
    // --read-size: the number of bytes to read back, as decimal text; empty when not given.
    std::string readSize;
    // --verify: read the chip back after the write and compare.
    bool verify = false;
    // --headless: the console even where a display is available.
    bool headless = false;
    // --verbose: failures with their full report (version, board, location).
    bool verbose = false;
    // --json: the run as JSON events on standard output.
    bool json = false;
    // --wait-timeout: how long to wait for a board, in milliseconds; none waits until cancelled.
    std::optional<long long> waitTimeoutMs;
    // --bin-base: the address of a raw binary file's first byte, when given.
    std::optional<uint32_t> binaryBase;
    // --bt-device: the paired robot a -pv run sends to over Bluetooth; empty: the only one.
    std::string bluetoothDevice;
    // Warnings about the command line itself, for a --json run to give as events (a run without
    // --json has printed them already).
    struct Warning {
        std::string id;
        std::string text;
    };
    std::vector<Warning> warnings;
};

// Runs the front end for a request and returns the exit code. The program supplies it; the core
// knows no front end.
using FrontEndRunner = std::function<int(const FrontEndRequest&)>;
