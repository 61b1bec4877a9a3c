#pragma once

#include <iosfwd>

#include "FrontEndRequest.h"

// Runs the program's windows for a request: the main window for interactive use, or, with a
// program file, the unattended run with its wait box (the log also goes to `out`).
class GuiFrontEnd {
public:
    GuiFrontEnd(std::ostream& out, std::ostream& err);

    // Returns the exit code (LastFailureCode).
    int Run(const FrontEndRequest& request);

    // Names, settings format and visual style every window of the program shares.
    static void SetUpApplication();

private:
    std::ostream& out_;
    std::ostream& err_;
};
