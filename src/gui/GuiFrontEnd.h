#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>

#include "FrontEndRequest.h"

class MainWindow;

// Runs the program's windows for a request: the main window for interactive use, or, with a
// program file, the unattended run with its wait box (the log also goes to `out`).
class GuiFrontEnd {
public:
    GuiFrontEnd(std::ostream& out, std::ostream& err);

    // Returns the exit code (LastFailureCode), or kWindowsUnavailable, having said why, when
    // the display cannot be opened.
    int Run(const FrontEndRequest& request);

    // Names, settings format and visual style every window of the program shares.
    static void SetUpApplication();

private:
    // One turn of the idle window: on virtual time, lets the bus clock's time pass up to
    // `deadline` (the end of --wait-timeout) or the next board change due; then gives up the
    // wait for a board once the deadline has come (and clears it).
    void IdleTurn(MainWindow& window, const FrontEndRequest& request,
                  std::optional<std::int64_t>& deadline);

    std::ostream& out_;
    std::ostream& err_;
};
