#pragma once

#include <QString>

// The web pages the program opens, kept as settings so that they can be changed without a new
// build: "Settings"/"HelpUrl" (the program's help) and "Settings"/"HomeUrl" (the maker's home
// page, also the About box's link).
class WebAddresses {
public:
    static QString Help();
    static QString Home();
};
