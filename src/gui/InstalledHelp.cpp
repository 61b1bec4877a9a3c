/*
 * Turns the README into a local HTML page and opens it with the desktop. Open calls HtmlPage,
 * which calls ReadmePath; an empty path from either one means failure and is passed up until Open
 * returns false.
 */
#include "gui/InstalledHelp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextDocument>
#include <QUrl>

#include "ProgramFolder.h"

QString InstalledHelp::ReadmePath()
{
    // With data in /usr/share/corvane the first candidate is
    // /usr/share/corvane/../doc/corvane/README.md, and cleanPath returns it as
    // /usr/share/doc/corvane/README.md. The first that exists wins.
    const QDir data(QString::fromStdString(ProgramFolder));
    // Installed: the data in share/corvane, the documents in share/doc/corvane. A build tree
    // keeps a copy beside the executable.
    for (const QString& candidate :
         {data.filePath("../doc/corvane/README.md"), data.filePath("README.md")}) {
        if (QFileInfo::exists(candidate)) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

QString InstalledHelp::HtmlPage()
{
    const QString readme = ReadmePath();
    QFile source(readme);
    if (readme.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        return {};
    }
    QTextDocument document;
    document.setMarkdown(QString::fromUtf8(source.readAll()));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return {};
    }
    const QString page = QDir(folder).filePath("README.html");
    QFile html(page);
    if (!html.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    // Has to precede toHtml, which writes the title into the page.
    document.setMetaInformation(QTextDocument::DocumentTitle, "Corvane");
    html.write(document.toHtml().toUtf8());
    return html.error() == QFileDevice::NoError ? page : QString();
}

bool InstalledHelp::Open()
{
    const QString page = HtmlPage();
    return !page.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}
