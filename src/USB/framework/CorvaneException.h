#pragma once

#include <functional>
#include <string>

// Code of the most recent failure of the thread; the main thread's becomes the exit code. Per
// thread, so that boards written at once on threads of their own each keep their own.
extern thread_local int LastFailureCode;

// Message for a failure code; codes outside 0..60 give the default message.
std::string GetFailureText(int code);

// "Version a.b.c.d" from the project version compiled into the program.
std::string GetVersionString();
// The version number alone, "a.b.c.d".
std::string GetVersionNumber();

class CorvaneException;

// The main window registers a source that fills the board snapshot of every
// failure raised on its thread while it is open; an empty function clears the registration.
using BoardSnapshotSource = std::function<void(CorvaneException&)>;
void RegisterBoardSnapshotSource(BoardSnapshotSource source);

// The one failure record of the system, thrown by value and caught by reference.
class CorvaneException {
public:
    CorvaneException(int code, const char* sourceFile, const char* functionName, int line,
                     std::string detail = {});

    // Details text of the failure report: version, board snapshot and location.
    std::string BuildReportText() const;
    // "<message> (<code>)", followed by ": <detail>" when the failure names what was wrong.
    std::string Summary() const;

    int code = 0;
    std::string message;
    // What exactly was wrong, e.g. "p.hex: line 3: checksum error (sum 0x12)"; empty when the
    // message says all there is.
    std::string detail;
    std::string sourceFile;
    std::string functionName;
    int line = 0;
    int boardId = 0;
    std::string commandLineChip;
    std::string boardTypeName;
    std::string usbDescription;
    std::string usbHardware;
    bool deviceOpen = false;
    double adcValue = 0.0;
};

// Raise failure `code` from the qualified operation `function` at this line.
#define CORVANE_FAIL(code, function) throw CorvaneException((code), __FILE__, (function), __LINE__)
// The same with a text naming what exactly was wrong.
#define CORVANE_FAIL_DETAIL(code, function, detail) \
    throw CorvaneException((code), __FILE__, (function), __LINE__, (detail))
