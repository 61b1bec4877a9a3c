#pragma once

class QWidget;

// Shows a window of its own centred on the screen, on top and active: the windows that stand in
// for the hidden main window during an unattended run.
class CentredWindow {
public:
    static void Show(QWidget& window);
};
