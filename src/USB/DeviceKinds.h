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
