#pragma once

#include <string>

class XMLElement;

// One attribute of a markup element; a text child keeps its text in an attribute whose name
// is empty.
struct XMLAttribute {
    std::string name;
    std::string value;
    XMLElement* owner = nullptr;
    XMLAttribute* previous = nullptr;
    XMLAttribute* next = nullptr;
};
