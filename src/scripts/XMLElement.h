#pragma once

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scripts/XMLAttribute.h"

// One element of a markup tree. Children and attributes are kept in document order; an
// element never holds two attributes whose names differ only in case. Text inside an element
// is a child with an empty name holding one attribute with an empty name. An element owns its
// attributes and children; destroying it frees the whole subtree.
class XMLElement {
public:
    XMLElement() = default;
    explicit XMLElement(std::string elementName) : name(std::move(elementName)) {}
    ~XMLElement();
    XMLElement(const XMLElement&) = delete;
    XMLElement& operator=(const XMLElement&) = delete;

    // Appends `child` as the last child and returns it.
    XMLElement* AppendChild(std::unique_ptr<XMLElement> child);

    // Appends an attribute with an empty value, first removing one of the same name
    // (compared without regard to case), and returns it.
    XMLAttribute* AddAttribute(const std::string& attributeName);

    std::string name;
    XMLElement* parent = nullptr;
    XMLElement* firstChild = nullptr;
    XMLElement* lastChild = nullptr;
    XMLElement* previousSibling = nullptr;
    XMLElement* nextSibling = nullptr;
    XMLAttribute* firstAttribute = nullptr;
    XMLAttribute* lastAttribute = nullptr;

private:
    std::vector<std::unique_ptr<XMLElement>> children_;
    std::list<XMLAttribute> attributes_;
    // Lower-case attribute name -> its place in attributes_, so that replacing stays cheap
    // however many attributes an element has.
    std::unordered_map<std::string, std::list<XMLAttribute>::iterator> attributeIndex_;
};
