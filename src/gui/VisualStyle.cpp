/*
 * Gives the application one of four colour themes, drawn with the Fusion style and tinted with an
 * accent colour from the settings. Choose stores a theme and applies it; Apply changes only the
 * running program and remembers the theme for Current. Saved and Accent read the settings at each
 * call and fall back to defaults when a value is unusable.
 */
#include "gui/VisualStyle.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyleFactory>

namespace {

const char* const kThemeKey = "Settings/Theme";
const char* const kAccentKey = "Settings/Accent";
const QColor kDefaultAccent(0x2a, 0x82, 0xda);

int current = VisualStyle::kDefault;

bool IsTheme(int theme)
{
    // Relies on the theme constants being consecutive, with kColourful the lowest and kDark the
    // highest.
    return theme >= VisualStyle::kColourful && theme <= VisualStyle::kDark;
}

// The base colours of one style: window, base (edits, lists), text, button.
struct Colours {
    QColor window;
    QColor base;
    QColor text;
    QColor button;
};

Colours ColoursOf(int theme)
{
    switch (theme) {
        case VisualStyle::kColourful:
            return {QColor(0xe8, 0xf1, 0xfb), QColor(0xff, 0xff, 0xff), QColor(0x10, 0x20, 0x40),
                    QColor(0xd2, 0xe4, 0xf7)};
        case VisualStyle::kGrey:
            return {QColor(0xc8, 0xc8, 0xc8), QColor(0xe6, 0xe6, 0xe6), QColor(0x10, 0x10, 0x10),
                    QColor(0xb8, 0xb8, 0xb8)};
        case VisualStyle::kLight:
            return {QColor(0xf4, 0xf4, 0xf4), QColor(0xff, 0xff, 0xff), QColor(0x1e, 0x1e, 0x1e),
                    QColor(0xea, 0xea, 0xea)};
        // The dark theme. Apply checks the number first, so no unknown theme arrives here from it.
        default:
            return {QColor(0x35, 0x37, 0x3b), QColor(0x24, 0x25, 0x28), QColor(0xe8, 0xe8, 0xe8),
                    QColor(0x44, 0x47, 0x4c)};
    }
}

QPalette PaletteOf(int theme, const QColor& accent)
{
    const Colours colours = ColoursOf(theme);
    QPalette palette;
    palette.setColor(QPalette::Window, colours.window);
    palette.setColor(QPalette::WindowText, colours.text);
    palette.setColor(QPalette::Base, colours.base);
    palette.setColor(QPalette::AlternateBase, colours.window);
    palette.setColor(QPalette::Text, colours.text);
    palette.setColor(QPalette::Button, colours.button);
    palette.setColor(QPalette::ButtonText, colours.text);
    palette.setColor(QPalette::ToolTipBase, colours.base);
    palette.setColor(QPalette::ToolTipText, colours.text);
    // A factor below 100 makes lighter darken: 60 dims the dark theme's pale text, while 250
    // brightens the near-black text of the others, 0x1e (30) becoming 75. Both move the hint text
    // towards its background.
    palette.setColor(QPalette::PlaceholderText,
                     colours.text.lighter(theme == VisualStyle::kDark ? 60 : 250));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, theme == VisualStyle::kDark ? accent.lighter(150) : accent);
    palette.setColor(QPalette::BrightText, QColor(Qt::red));
    // Disabled controls: text half-way to the background.
    const QColor disabled((colours.text.red() + colours.window.red()) / 2,
                          (colours.text.green() + colours.window.green()) / 2,
                          (colours.text.blue() + colours.window.blue()) / 2);
    // The setColor calls without a group fill all groups, so these Disabled entries must come
    // after them. In the light theme the red part is (30 + 244) / 2 = 137.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, colours.button);
    // Replaces the table's button and window colours with pale tints of the accent. The default
    // accent's brightest part is 218, and 218 * 1.7 passes 255, so Qt caps the brightness and
    // takes the excess from the saturation. The disabled colours keep the table's values.
    if (theme == VisualStyle::kColourful) {
        palette.setColor(QPalette::Button, accent.lighter(170));
        palette.setColor(QPalette::Window, accent.lighter(185));
    }
    return palette;
}

}  // namespace

int VisualStyle::Saved()
{
    bool ok = false;
    const int theme = QSettings().value(kThemeKey, kDefault).toInt(&ok);
    // Text that is not a number and a number outside the themes both give the default.
    return ok && IsTheme(theme) ? theme : kDefault;
}

void VisualStyle::Choose(int theme)
{
    // An unknown theme is neither stored nor applied, unlike in Apply, which replaces it with the
    // default.
    if (!IsTheme(theme)) {
        return;
    }
    QSettings().setValue(kThemeKey, theme);
    Apply(theme);
}

void VisualStyle::Apply(int theme)
{
    current = IsTheme(theme) ? theme : kDefault;
    // Fusion takes its colours from the palette, which native styles may partly ignore. The
    // application takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(PaletteOf(current, Accent()));
}

int VisualStyle::Current()
{
    return current;
}

QColor VisualStyle::Accent()
{
    const QString text = QSettings().value(kAccentKey).toString().trimmed();
    if (text.startsWith('#')) {
        const QColor accent(text);
        return accent.isValid() ? accent : kDefaultAccent;
    }
    // A colour number as the profile holds it: 0x00bbggrr.
    bool ok = false;
    // Base 0 accepts decimal as well as 0x notation. The lowest byte is red: 0x00DA822A gives red
    // 0x2A, green 0x82 and blue 0xDA, the same colour as the default accent. A missing setting
    // fails to parse and gives the default.
    const uint value = text.toUInt(&ok, 0);
    if (!ok || value > 0xFFFFFF) {
        return kDefaultAccent;
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}
