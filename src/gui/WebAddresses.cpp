/*
 * Reads the address from the settings on every call, trimmed; a missing key gives an empty string.
 */
#include "gui/WebAddresses.h"

#include <QSettings>

namespace {

QString Setting(const char* key)
{
    return QSettings().value(key).toString().trimmed();
}

}  // namespace

QString WebAddresses::Help()
{
    return Setting("Settings/HelpUrl");
}

QString WebAddresses::Home()
{
    return Setting("Settings/HomeUrl");
}
