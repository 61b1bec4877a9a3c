#pragma once

#include <QString>

// Opens a web page in the user's browser. Only http and https addresses are handed on: an
// address from the settings must not run a program or open a local file.
class WebLauncher {
public:
    // True when the address is an http(s) address and the desktop accepted it.
    static bool Open(const QString& address);
    static bool IsWebAddress(const QString& address);
};
