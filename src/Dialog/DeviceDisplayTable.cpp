/*
 * Stores the main window's settings for the device kinds in one array indexed by kind, and derives
 * the list of picture controls from the same rows. Row and AllPictures therefore can't disagree: a
 * picture number changed in a row reaches the list by itself. Row relies on IsNoDeviceRow for its
 * range test, which sends unknown kinds to index 0.
 */
#include "Dialog/DeviceDisplayTable.h"

#include <algorithm>
#include <array>

namespace {

// The six flags in a row follow the field order chipList, fileSize, canReceive, canErase,
// canAutodetect, canUpdateBootloader, and blockSize comes after them. All are plain positional
// values, so a new field must be added at the same place in each row.
constexpr bool Y = true;
constexpr bool N = false;

// Index = device kind; index 0 is the row of kind 0 and of every unknown kind.
constexpr std::array<DeviceDisplayRow, 25> kRows = {{
    {DeviceDisplayTable::kNoDeviceSmallPicture, DeviceDisplayTable::kNoDeviceSmallBitmap,
     DeviceDisplayTable::kNoDeviceLargePicture, DeviceDisplayTable::kNoDeviceLargeBitmap, "", N, N,
     N, N, N, N, 256},
    {1018, 152, 1025, 161, "Quennel Pacer Cirrenta Buggy", N, N, Y, Y, N, N, 256},
    {1020, 153, 1027, 160, "Quennel VOLC Device", N, N, Y, Y, N, N, 256},
    {1021, 154, 1026, 162, "Hasplink PIC", N, N, Y, Y, N, N, 256},
    {1022, 155, 1024, 159, "TIKO Device", N, N, Y, Y, N, N, 256},
    {1022, 155, 1024, 159, "TIKO Device", N, N, Y, Y, N, N, 256},
    {1031, 170, 1028, 181, "DS PIC Device", Y, Y, Y, Y, Y, N, 256},
    {1013, 145, 1023, 157, "Quennel HID Device", Y, N, N, N, N, N, 256},
    {1015, 147, 1023, 157, "ARM USB Device", Y, Y, Y, Y, N, Y, 256},
    {1034, 187, 1037, 188, "KX210 Legacy Device", Y, Y, Y, Y, Y, N, 256},
    {1034, 187, 1037, 188, "KX210 v9 Device", Y, Y, Y, Y, Y, Y, 256},
    {1039, 189, 1040, 190, "Quennel Prototype Board", N, N, N, Y, N, N, 256},
    {1039, 189, 1040, 190, "Quennel Project Board", N, N, N, Y, N, N, 256},
    {1036, 197, 1035, 196, "TIKO 16 Device", N, N, N, Y, N, N, 256},
    {1050, 202, 1051, 205, "Pacer Vettle", N, N, N, Y, N, N, 256},
    {1094, 226, 1093, 225, "VOLC P16 Device", N, N, N, Y, N, N, 256},
    {1041, 199, 1038, 198, "KX330 Device", N, Y, Y, Y, N, N, 512},
    {1034, 187, 1037, 188, "KX210v9 Bootloader Mode", N, N, N, N, N, N, 256},
    {1096, 234, 1047, 228, "TB5201 Device", Y, Y, Y, Y, Y, Y, 256},
    {1100, 239, 1045, 232, "TB5205 Device", Y, Y, Y, Y, Y, Y, 256},
    {1098, 236, 1046, 230, "TB5203 Device", N, Y, Y, Y, N, N, 512},
    {1101, 240, 1105, 233, "TB5206 Device", N, Y, Y, Y, N, N, 512},
    {1097, 235, 1103, 229, "TB5202 Device", N, Y, Y, Y, N, N, 512},
    {1099, 238, 1104, 231, "TB5204 Device", N, Y, Y, Y, N, N, 512},
    {1106, 242, 1107, 241, "Tilecores", N, Y, Y, Y, N, N, 2048},
}};

}  // namespace

bool DeviceDisplayTable::IsNoDeviceRow(int kind)
{
    // The upper bound comes from the array size: with 25 rows, 24 is accepted and 25 is not.
    return kind <= 0 || kind >= static_cast<int>(kRows.size());
}

const DeviceDisplayRow& DeviceDisplayTable::Row(int kind)
{
    return kRows[IsNoDeviceRow(kind) ? 0 : static_cast<std::size_t>(kind)];
}

const std::vector<int>& DeviceDisplayTable::AllPictures()
{
    // The lambda runs once, on the first call; later calls return the same vector.
    static const std::vector<int> pictures = [] {
        std::vector<int> list;
        for (const DeviceDisplayRow& row : kRows) {
            for (const int picture : {row.smallPicture, row.largePicture}) {
                // Rows share controls: kinds 4 and 5 both show 1022 and 1024, which would be
                // listed twice without this search. First-seen order is kept, so the list starts
                // 1012, 1029, 1018, 1025.
                if (std::find(list.begin(), list.end(), picture) == list.end()) {
                    list.push_back(picture);
                }
            }
        }
        return list;
    }();
    return pictures;
}
