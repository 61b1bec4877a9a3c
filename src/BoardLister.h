#pragma once

#include <iosfwd>

#include "USB/USBScheduler.h"

// Prints every attached board, one a line, tab-separated: kind number, display name,
// description, path, hardware id, and a last field naming the fix when this user may not open
// the board. Boards of the vendor that no driver takes are listed with kind "-". As JSON, one
// object a line: {"kind":5,"name":"TIKO 40P","description":...,"path":...,"hardware_id":...,
// "access":...}, kind null for an unknown board, access only when the board may not be opened.
class BoardLister {
public:
    explicit BoardLister(USBScheduler::ProbeTable probeOrder = USBScheduler::StandardProbeOrder());

    // Returns the number of boards printed; prints "No board attached." when there is none
    // (nothing as JSON).
    int List(std::ostream& out, bool json = false);

private:
    USBScheduler::ProbeTable probeOrder_;
};
