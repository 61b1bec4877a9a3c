#include "gui/WebAddresses.h"

#include <QSettings>

namespace {

QString Setting(const char* key, const char* fallback)
{
    const QString value = QSettings().value(key).toString().trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

}  // namespace

QString WebAddresses::Help()
{
    return Setting("Settings/HelpUrl", "https://www.quenneltek.example/corvane/help");
}

QString WebAddresses::Home()
{
    return Setting("Settings/HomeUrl", "https://www.quenneltek.example/");
}
