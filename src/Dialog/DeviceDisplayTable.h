#pragma once

#include <string>
#include <vector>

// How the main window shows each device kind: its two pictures, its description, which
// controls are usable and the block length of the program image.
struct DeviceDisplayRow {
    int smallPicture;  // picture control (top right) ...
    int smallBitmap;   // ... and the bitmap resource it shows
    int largePicture;  // picture control beside the chip list ...
    int largeBitmap;   // ... and its bitmap
    const char* description;
    bool chipList;  // chip list enabled
    bool fileSize;  // File Size box enabled
    bool canReceive;
    bool canErase;
    bool canAutodetect;
    bool canUpdateBootloader;
    int blockSize;  // the program image's requestedBlockSize
};

class DeviceDisplayTable {
public:
    // The row of `kind`; kind 0 and every kind outside 1..24 share the no-device row.
    static const DeviceDisplayRow& Row(int kind);
    static bool IsNoDeviceRow(int kind);
    // Every picture control that any row shows, the no-device pictures included.
    static const std::vector<int>& AllPictures();

    // The no-device pictures, also shown by ShowNoDevice.
    static constexpr int kNoDeviceSmallPicture = 1012;
    static constexpr int kNoDeviceSmallBitmap = 144;
    static constexpr int kNoDeviceLargePicture = 1029;
    static constexpr int kNoDeviceLargeBitmap = 164;
};
