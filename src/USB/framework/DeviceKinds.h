#pragma once

#include <array>
#include <string>

// The device kinds 0..24 that identify a kind of board everywhere in the program.
constexpr int kDeviceKindCount = 25;
constexpr int kNoDeviceKind = 0;

// Per-kind numbers of listed boards, filled by an enumeration (the unattended run's device check).
using DeviceKindCounts = std::array<int, kDeviceKindCount>;

// The display name of a kind ("No Device", "TIKO 40P"...); "Board device(N)" outside 0..24.
std::string DeviceKindName(int kind);

// What a kind's bootloader or programmer protocol lets the host do besides writing.
struct DeviceKindCapability {
    bool canReadBack;  // the board sends its program memory back (Receive, --read)
    bool canVerify;    // a write can be read back and compared (--verify)
    bool sizeKnown;    // the board tells its chip, so a read-back needs no length (File Size)
};

// The capability of `kind`; nothing for kind 0 and every kind outside 1..24.
DeviceKindCapability CapabilityOfKind(int kind);
