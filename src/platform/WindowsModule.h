#pragma once

#include <iosfwd>
#include <string>

#include "FrontEndRequest.h"

// The program's windows live in a module of their own (libcorvane-qt.so), loaded only when a
// window is to be shown: console runs (an IDE's write, --list, --convert) never load the
// toolkit, which would cost more time and memory than the run itself.
namespace WindowsModule {

// The file name of the module and the symbol it runs the windows with.
inline constexpr const char* kFileName = "libcorvane-qt.so";
inline constexpr const char* kEntrySymbol = "CorvaneRunWindows";
using EntryFunction = int (*)(const FrontEndRequest& request, std::ostream& out, std::ostream& err);

// Whether the windows are to be shown: a display is named, --headless and --json were not
// given, and the request is a run (not a listing or a conversion).
bool Wanted(const FrontEndRequest& request);

// Why a run that would show the main window does not: "--headless was given", "no display is
// set (DISPLAY)"; empty when it is wanted or when the module is not installed (the windows are
// not part of this build).
std::string NotWantedReason(const FrontEndRequest& request, const std::string& executablePath);

// The places the module is looked for: beside the executable (the build tree, a portable copy),
// then the installed module folder beside its bin folder.
std::string SearchText(const std::string& executablePath);

// Loads the module and returns its entry, or nullptr after writing why to `err`.
EntryFunction Load(const std::string& executablePath, std::ostream& err);

}  // namespace WindowsModule
