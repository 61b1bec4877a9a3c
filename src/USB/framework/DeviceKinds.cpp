#include "USB/framework/DeviceKinds.h"

#include <string_view>

namespace {

constexpr std::array<std::string_view, kDeviceKindCount> kNames = {
    "No Device",  "Pacer Cirrenta", "VOLC",          "Hasplink PIC",   "TIKO 28P",
    "TIKO 40P",   "DSPIC",          "ARM HID",       "ARM BOOTLOADER", "KX210 v5-8",
    "KX210 v9",   "Proto Board",    "Project Board", "TIKO 16DSP",     "Pacer Vettle",
    "VOLC (P16)", "KX330",          "KX210v9 (BL)",  "TB5201",         "TB5205",
    "TB5203",     "TB5206",         "TB5202",        "TB5204",         "TileCores",
};

constexpr bool Y = true;
constexpr bool N = false;

// Index = device kind. The prototype and project boards and the block bootloaders never answer
// with memory, the ARM HID bootloader has no read command, and the Tilecores board reads only
// through its debugging dialog: none of them can show what a write left in the chip.
// The ARM boards carry no chip identification: a read-back needs its length from the user.
// Every kind that reads its chip back also verifies a write (its driver has VerifyChip).
constexpr DeviceKindCapability kNone = {N, N, Y};
constexpr DeviceKindCapability kVerifies = {Y, Y, Y};
constexpr std::array<DeviceKindCapability, kDeviceKindCount> kCapabilities = {{
    kNone,                                                  // 0 no device
    kVerifies, kVerifies, kVerifies, kVerifies, kVerifies,  // 1-5 PIC USB bootloader
    kVerifies,                                              // 6 dsPIC bootloader
    {N, N, N},                                  // 7 ARM HID bootloader (no read command)
    {Y, Y, N},                                  // 8 ARM pipe bootloader ('R')
    kVerifies, kVerifies,                       // 9, 10 KX210 programmer boards
    kNone,     kNone,                           // 11, 12 prototype and project boards
    kNone,     kNone,     kNone,                // 13-15 block bootloaders
    kVerifies,                                  // 16 KX330
    kNone,                                      // 17 KX210v9 block bootloader
    kVerifies, kVerifies,                       // 18, 19 KX210 v9 variants
    kVerifies, kVerifies, kVerifies, kVerifies, // 20-23 KX330 variants
    kNone,                                      // 24 Tilecores (no read command)
}};

}  // namespace

std::string DeviceKindName(int kind)
{
    if (kind < 0 || kind >= kDeviceKindCount) {
        return "Board device(" + std::to_string(kind) + ")";
    }
    return std::string(kNames[static_cast<std::size_t>(kind)]);
}

DeviceKindCapability CapabilityOfKind(int kind)
{
    if (kind < 0 || kind >= kDeviceKindCount) {
        return kNone;
    }
    return kCapabilities[static_cast<std::size_t>(kind)];
}
