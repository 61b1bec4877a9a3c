#pragma once

#include <unordered_map>

#include "scripts/QnExpander.h"

// The expander with its table of named text variables. Names are kept in lower case, so
// they match without regard to case.
template <typename Char, typename String>
class QnExpanderPack : public QnExpander<Char, String> {
public:
    // Sets or replaces a variable. With `expand` set, the value's own references are
    // expanded each time the variable is used.
    virtual void Define(const String& name, const String& value, bool expand);

    // Unknown name: empty. A variable with the expand flag, not already being expanded:
    // its value expanded; otherwise the value as stored. So a variable that refers to itself,
    // directly or through others, is expanded once and the inner reference is replaced by
    // the stored value.
    String Lookup(const String& name) override;

    // Copies every variable, with its value and flags, into `other`.
    virtual void CopyDefinitions(QnExpanderPack& other) const;

private:
    struct Variable {
        String value;
        bool expand = false;
        bool busy = false;  // set while the value is being expanded
    };

    static String Folded(const String& name);

    std::unordered_map<String, Variable> table_;
};

template <typename Char, typename String>
void QnExpanderPack<Char, String>::Define(const String& name, const String& value, bool expand)
{
    table_[Folded(name)] = Variable{value, expand, false};
}

template <typename Char, typename String>
String QnExpanderPack<Char, String>::Lookup(const String& name)
{
    const auto found = table_.find(Folded(name));
    if (found == table_.end()) {
        return {};
    }
    Variable& variable = found->second;
    if (!variable.expand || variable.busy) {
        return variable.value;
    }
    struct BusyGuard {
        bool& busy;
        ~BusyGuard() { busy = false; }
    };
    variable.busy = true;
    const BusyGuard guard{variable.busy};
    String out;
    this->Expand(variable.value, out);
    return out;
}

template <typename Char, typename String>
void QnExpanderPack<Char, String>::CopyDefinitions(QnExpanderPack& other) const
{
    for (const auto& [name, variable] : table_) {
        other.table_[name] = Variable{variable.value, variable.expand, false};
    }
}

template <typename Char, typename String>
String QnExpanderPack<Char, String>::Folded(const String& name)
{
    String folded = name;
    for (Char& c : folded) {
        c = QnExpander<Char, String>::Lower(c);
    }
    return folded;
}
