#pragma once

#include <QPixmap>
#include <QSize>

// The program's pictures, drawn rather than loaded: a drawing per board family (robots,
// controllers, plug-in modules, programmer boards, development boards, training boards, tiles)
// in the colour and with the name of the board, and the small symbols (file loaded,
// configuration switch on and off, failure, application icon, Bluetooth device). Pictures are
// addressed by the bitmap numbers the main window's behaviour uses.
class BoardArtwork {
public:
    // The picture of `bitmap` at `size`; an unknown number gives an empty board outline.
    static QPixmap Picture(int bitmap, QSize size);
    // The application icon (also used by the desktop entry's icon).
    static constexpr int kAppIcon = 128;
    static constexpr int kFailure = 195;
    static constexpr int kBluetoothDevice = 218;
};
