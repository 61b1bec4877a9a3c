#pragma once

#include <QString>

// The web pages the program opens, kept as settings so that they can be changed without a new
// build: "Settings"/"HelpUrl" (the program's help), "Settings"/"HomeUrl" (the maker's home page,
// also the About box's link) and "Settings"/"ProductUrl" (the program's product page).
class WebAddresses {
public:
    static QString Help();
    static QString Home();
    static QString Product();
};
