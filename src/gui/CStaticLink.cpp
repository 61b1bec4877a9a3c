/*
 * Turns a label into a link: a left click leads to Follow, which opens the target and, on success,
 * marks the link visited and recolours it.
 */
#include "gui/CStaticLink.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>

#include "gui/WebLauncher.h"

CStaticLink::CStaticLink(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    Restyle();
}

void CStaticLink::SetColours(const QColor& unvisited, const QColor& visited)
{
    unvisited_ = unvisited;
    visited_colour_ = visited;
    Restyle();
}

bool CStaticLink::Follow()
{
    const QString address = target_.isEmpty() ? text() : target_;
    // An opener, when set, decides alone; the address is then ignored.
    if (opener_ ? !opener_() : !WebLauncher::Open(address)) {
        QApplication::beep();
        return false;
    }
    visited_ = true;
    Restyle();
    return true;
}

void CStaticLink::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the button outside the label abandons the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Follow();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void CStaticLink::Restyle()
{
    // Starts from the current font and palette so that only the underline and text colour change.
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, visited_ ? visited_colour_ : unvisited_);
    setPalette(colours);
}
