/*
 * Moves text between std::string and the widgets, choosing the call by the widget's actual type.
 * Carriage returns are dropped on the way in by Shown and not put back by Get, so text set with
 * "\r\n" reads back with "\n".
 */
#include "gui/WidgetText.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

QString WidgetText::Shown(const std::string& text)
{
    return QString::fromStdString(text).remove(QLatin1Char('\r'));
}

void WidgetText::Set(QWidget* widget, const std::string& text)
{
    const QString shown = Shown(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(shown);
        // setText leaves the cursor at the end, so a long text would show its tail; this brings
        // its start into view.
        edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(shown);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(shown);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        box->setPlainText(shown);
    }
}

std::string WidgetText::Get(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text().toStdString();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text().toStdString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text().toStdString();
    }
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(widget)) {
        return box->toPlainText().toStdString();
    }
    return {};
}

void WidgetText::Append(QPlainTextEdit& log, const std::string& text)
{
    // insertPlainText writes at the cursor, which may have been moved, and adds no line break of
    // its own.
    log.moveCursor(QTextCursor::End);
    log.insertPlainText(Shown(text));
    log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum());
}
