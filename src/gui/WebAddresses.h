#pragma once

#include <QString>

// The web pages the program opens, kept as settings so that they can be changed without a new
// build: "Settings"/"HelpUrl" (the program's help) and "Settings"/"HomeUrl" (the maker's home
// page, also the About box's link). Empty when not set: the installed documentation
// (InstalledHelp) stands in for them.
class WebAddresses {
public:
    static QString Help();
    static QString Home();
};
