#pragma once

#include <string>

// Folder holding the chip tables and script files, ending in '/': the running program's
// folder when the chip tables are there (build tree, portable copy), else the installed
// share/corvane folder beside the program's bin folder.
std::string ChipDataFolder();
