/*
 * Turns a device kind number into its display name by using it as an index into a fixed table.
 */
#include "USB/DeviceKinds.h"

#include <string_view>

namespace {

// The order is the numbering: kind 3 is "Hasplink PIC", so moving an entry renames kinds.
constexpr std::array<std::string_view, kDeviceKindCount> kNames = {
    "No Device",  "Pacer Cirrenta", "VOLC",          "Hasplink PIC",   "TIKO 28P",
    "TIKO 40P",   "DSPIC",          "ARM HID",       "ARM BOOTLOADER", "KX210 v5-8",
    "KX210 v9",   "Proto Board",    "Project Board", "TIKO 16DSP",     "Pacer Vettle",
    "VOLC (P16)", "KX330",          "KX210v9 (BL)",  "TB5201",         "TB5205",
    "TB5203",     "TB5206",         "TB5202",        "TB5204",         "TileCores",
};

}  // namespace

std::string DeviceKindName(int kind)
{
    // Numbers outside the table still get a text: -1 gives "Board device(-1)".
    if (kind < 0 || kind >= kDeviceKindCount) {
        return "Board device(" + std::to_string(kind) + ")";
    }
    return std::string(kNames[static_cast<std::size_t>(kind)]);
}
