#pragma once

#include <string>

// The folder every data file is taken from, ending in '/'. Set once at start-up.
extern std::string ProgramFolder;

// The executable's own folder when the data files sit beside it (the build tree,
// a portable copy), else the installed data folder (../share/corvane beside the
// bin folder) when that exists, else the executable's folder.
std::string LocateProgramFolder(const std::string& executablePath);
