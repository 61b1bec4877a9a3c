// Feeds arbitrary text to the macro expander: the first line defines variables (name=value
// pairs separated by ';', a leading '!' sets the expand flag), the rest is expanded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "scripts/QnExpanderStd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    // Without a newline, find gives npos, so the whole input becomes definitions and the text to
    // expand is empty.
    std::string_view definitions = input.substr(0, newline);
    const std::string_view text =
        newline == std::string_view::npos ? "" : input.substr(newline + 1);

    QnExpanderStd expander;
    expander.Define("addr", "2748");
    expander.Define("word", "$(addr:x)", true);
    int count = 0;
    // At most 16 entries are defined, and empty ones between two semicolons count too; whatever
    // follows on the first line is dropped.
    while (!definitions.empty() && count++ < 16) {
        const std::size_t end = definitions.find(';');
        std::string_view entry = definitions.substr(0, end);
        definitions = end == std::string_view::npos ? "" : definitions.substr(end + 1);
        const bool expand = !entry.empty() && entry.front() == '!';
        if (expand) entry.remove_prefix(1);
        const std::size_t equals = entry.find('=');
        // The first '=' splits the entry, so "!a=b=c" defines a as "b=c" with the flag set.
        // Without '=' the whole entry is the name and the value is empty.
        expander.Define(
            std::string(entry.substr(0, equals)),
            equals == std::string_view::npos ? "" : std::string(entry.substr(equals + 1)), expand);
    }
    std::string output;
    expander.Expand(text, output);
    // A second expander gets its variables only through CopyDefinitions, then expands the same
    // text.
    QnExpanderStd copy;
    expander.CopyDefinitions(copy);
    copy.Expand(text, output);
    return 0;
}
