#pragma once

#include <QString>

// The documentation installed with the program, for help without a network: the README (in
// share/doc/corvane, or beside the executable in a build tree) turned into an HTML page in the
// user's cache folder, opened with the desktop's handler for local files.
class InstalledHelp {
public:
    // The README found, empty when none is.
    static QString ReadmePath();
    // Writes the HTML page and returns its path; empty when there is no README or the page
    // cannot be written.
    static QString HtmlPage();
    // Opens the page; false when there is none or the desktop refused it.
    static bool Open();
};
