// Feeds arbitrary bytes to the markup reader and walks whatever tree comes back the way the
// script interpreter does: no crash, leak or hang, whatever the nesting or token sizes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scripts/XMLTokens.h"

namespace {

void Walk(const XMLElement* root)
{
    for (const char* path : {"scripts.script", "scripts.scheme", "", "a.b.c"}) {
        for (const XMLElement* e = XMLTokens::FindPath(root, path); e;
             e = XMLTokens::NextNamed(e)) {
            (void)XMLTokens::GetAttribute(e, "name");
            for (const XMLElement* c = e->firstChild; c; c = c->nextSibling) {
                for (const XMLAttribute* a = c->firstAttribute; a; a = a->next) {
                    (void)a->value.size();
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XMLTokens reader;
    const auto root = reader.ParseText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (root) {
        Walk(root.get());
    }
    return 0;
}
