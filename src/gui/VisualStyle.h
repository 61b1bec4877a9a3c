#pragma once

#include <QColor>

class QApplication;

// The four visual styles of the Style menu: Fusion with a palette each, tinted with the accent
// colour. The current style is kept in the settings as "Settings"/"Theme" (32 Colourful, 33 Grey,
// 34 Light, 35 Dark; 35 when nothing valid is stored); "Settings"/"Accent" holds the accent
// colour as a colour number 0x00bbggrr (or as #rrggbb) and is only read.
class VisualStyle {
public:
    static constexpr int kColourful = 32;
    static constexpr int kGrey = 33;
    static constexpr int kLight = 34;
    static constexpr int kDark = 35;
    static constexpr int kDefault = kDark;

    // The stored theme number, or the default when none or an unknown one is stored.
    static int Saved();
    // Stores `theme` and applies it to the whole application.
    static void Choose(int theme);
    // Applies `theme` (Fusion and its palette) without storing it; the current one afterwards.
    static void Apply(int theme);
    static int Current();
    // The stored accent colour, or the default accent when none or an unreadable one is stored.
    static QColor Accent();
};
