#pragma once

#include <iosfwd>
#include <string>

class MainWindowView;

// The output log: every operation reports here. It keeps the whole text (lines end in "\r\n"),
// shows appended text in the view and copies it to standard output with Linux line ends, so a
// calling tool sees the log. It is never trimmed; Clear empties it.
class COutputLog {
public:
    // `echo` receives a copy of every appended text; null for none.
    COutputLog(MainWindowView& view, std::ostream* echo);

    void Append(const std::string& text);
    // Copies text that another log shows (the Bluetooth send dialog's) to the echo only, so a
    // calling tool sees that too.
    void Echo(const std::string& text);
    void Clear();
    const std::string& Text() const { return text_; }

    // `text` with its "\r\n" line ends as "\n".
    static std::string LinuxLineEnds(const std::string& text);

private:
    MainWindowView& view_;
    std::ostream* echo_;
    std::string text_;
};
