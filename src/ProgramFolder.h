#pragma once

#include <string>

// The folder every data file is taken from, ending in '/'. Worked out from the
// running executable when the process starts; the application sets it again
// from the path it was started with.
extern std::string ProgramFolder;

// The running executable's path as the system gives it; `fallback` (such as
// argv[0]) when the system cannot say.
std::string RunningExecutablePath(const char* fallback = nullptr);

// The executable's own folder when the data files sit beside it (the build tree,
// a portable copy), else the installed data folder (../share/corvane beside the
// bin folder) when that exists, else the executable's folder.
std::string LocateProgramFolder(const std::string& executablePath);

// The folders LocateProgramFolder looks at for `executablePath`, in order, for messages:
// "/opt/corvane/bin/ (beside the program), then /opt/corvane/share/corvane/".
std::string DataFolderSearchText(const std::string& executablePath);
