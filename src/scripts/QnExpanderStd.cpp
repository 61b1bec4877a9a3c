/*
 * Wraps the code-point expander for UTF-8 callers: names, values and text are decoded on the way
 * in and results encoded on the way out, so the variable table holds only code points.
 */
#include "scripts/QnExpanderStd.h"

#include "scripts/Utf8.h"

void QnExpanderStd::Define(const std::string& name, const std::string& value, bool expand)
{
    QnExpanderW::Define(Utf8::Decode(name), Utf8::Decode(value), expand);
}

void QnExpanderStd::Define(const char* name, const std::string& value, bool expand)
{
    // A null name is taken as the empty name.
    Define(std::string(name ? name : ""), value, expand);
}

std::string QnExpanderStd::Lookup(const std::string& name)
{
    return Utf8::Encode(Lookup(Utf8::Decode(name)));
}

QnExpanderStd::Result QnExpanderStd::Expand(std::string_view text, std::string& output)
{
    std::u32string expanded;
    const Result result = Expand(Utf8::Decode(text), expanded);
    output += Utf8::Encode(expanded);
    return result;
}
