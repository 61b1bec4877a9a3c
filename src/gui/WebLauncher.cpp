#include "gui/WebLauncher.h"

#include <QDesktopServices>
#include <QUrl>

bool WebLauncher::IsWebAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool WebLauncher::Open(const QString& address)
{
    return IsWebAddress(address) && QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode));
}
