/*
 * Sizes the window to its contents before centring, which depends on that size, then shows and
 * activates it.
 */
#include "gui/CentredWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CentredWindow::Show(QWidget& window)
{
    window.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    window.raise();
    window.activateWindow();
}
