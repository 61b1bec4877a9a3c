#pragma once

#include <string>

// Whether the display the environment names can be opened, asked before Qt starts: Qt ends the
// process when its platform cannot connect (DISPLAY naming a server that is not there, as in
// an ssh session or a stale tmux), so the run must find out first and go on on the console.
class DisplayCheck {
public:
    // Empty when the windows can be shown; otherwise what is wrong, e.g. "the display \":77\"
    // cannot be opened".
    static std::string Problem();
};
