/*
 * Builds and frees the nodes of a markup tree. Ownership lies in the private containers, while the
 * public pointers form linked lists over the same nodes for walking in document order. Both must
 * change together, as AppendChild and AddAttribute do.
 */
#include "scripts/XMLElement.h"

#include "scripts/AsciiCase.h"

XMLElement::~XMLElement()
{
    // Frees the subtree without recursion, so that no nesting depth can exhaust the stack.
    std::vector<std::unique_ptr<XMLElement>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<XMLElement> element = std::move(pending.back());
        pending.pop_back();
        // Emptying the element first means that its own destructor, run at the end of this pass,
        // finds no children.
        for (auto& child : element->children_) {
            pending.push_back(std::move(child));
        }
        element->children_.clear();
    }
}

XMLElement* XMLElement::AppendChild(std::unique_ptr<XMLElement> child)
{
    XMLElement* added = child.get();
    added->parent = this;
    added->previousSibling = lastChild;
    added->nextSibling = nullptr;
    if (lastChild) {
        lastChild->nextSibling = added;
    } else {
        firstChild = added;
    }
    lastChild = added;
    children_.push_back(std::move(child));
    return added;
}

XMLAttribute* XMLElement::AddAttribute(const std::string& attributeName)
{
    std::string key = AsciiCase::Lower(attributeName);
    if (const auto found = attributeIndex_.find(key); found != attributeIndex_.end()) {
        // The old attribute is unlinked before it is erased; pointers to it that callers still
        // hold become invalid.
        XMLAttribute& old = *found->second;
        (old.previous ? old.previous->next : firstAttribute) = old.next;
        (old.next ? old.next->previous : lastAttribute) = old.previous;
        attributes_.erase(found->second);
        attributeIndex_.erase(found);
    }
    XMLAttribute& added = attributes_.emplace_back();
    added.name = attributeName;
    added.owner = this;
    added.previous = lastAttribute;
    if (lastAttribute) {
        lastAttribute->next = &added;
    } else {
        firstAttribute = &added;
    }
    lastAttribute = &added;
    // List iterators survive other insertions and removals, so the index can keep them.
    attributeIndex_.emplace(std::move(key), std::prev(attributes_.end()));
    return &added;
}
