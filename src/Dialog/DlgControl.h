#pragma once

// The main window's controls that its behaviour reads or changes, numbered as in the window's
// resource where the control has a number. Pictures are addressed by their own numbers (see
// MainWindowView::ShowPicture).
enum class DlgControl {
    Execute = 2,
    OpenFile = 3,
    Send = 4,
    Exit = 5,
    ReceiveFile = 6,
    UpdateBootloader = 7,
    Reload = 8,
    SaveFile = 9,
    ClearFile = 10,
    Autodetect = 11,
    FileName = 1001,
    FileSize = 1002,
    ConfigToggle = 1008,
    Log = 1010,
    Description = 1014,
    ClearWindow = 1016,
    Progress = 1017,
    Erase = 1019,
    ConfigText = 1032,
    BluetoothList = 1053,
    RadioUsb = 1055,
    RadioBluetooth = 1056,
    ChipList = 2000,  // the drop-down chip list (no resource number of its own)
};
