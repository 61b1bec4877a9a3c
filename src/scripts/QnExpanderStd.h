#pragma once

#include <string>
#include <string_view>

#include "scripts/QnExpanderW.h"

// The expander the script interpreter makes: a variable table and the expansion routine,
// taking and giving UTF-8 text.
class QnExpanderStd : public QnExpanderW {
public:
    using QnExpanderW::Define;
    using QnExpanderW::Expand;
    using QnExpanderW::Lookup;

    void Define(const std::string& name, const std::string& value, bool expand = false);
    void Define(const char* name, const std::string& value, bool expand = false);

    std::string Lookup(const std::string& name);

    // Appends `text` with every reference replaced to `output`; the stop position counts
    // characters (code points) of `text`.
    Result Expand(std::string_view text, std::string& output);
};
