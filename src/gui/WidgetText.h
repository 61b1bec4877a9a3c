#pragma once

#include <QString>
#include <string>

class QPlainTextEdit;
class QWidget;

// The texts of the windows' widgets as the behaviour classes give and take them: their "\r\n"
// line ends are shown as plain line breaks.
class WidgetText {
public:
    static QString Shown(const std::string& text);
    // The text of an edit, a label, a button or a text box; other widgets have none.
    static void Set(QWidget* widget, const std::string& text);
    static std::string Get(const QWidget* widget);
    // Appends to a log box; its last line stays in view.
    static void Append(QPlainTextEdit& log, const std::string& text);
};
