#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "USB/drivers/PPPScriptRunner.h"
#include "scripts/QnExpanderStd.h"
#include "scripts/XMLTokens.h"

// The delivered programmer script file, as the program beside the test binary reads it.
class DeliveredScripts {
public:
    DeliveredScripts() : root_(XMLTokens().ParseFile(CORVANE_BINARY_DIR "/ppp_script_data.cfg"))
    {
        PPPScriptRunner::DefineSchemeKeywords(keywords_);
    }

    const XMLElement* Root() const { return root_.get(); }

    // The scheme or script element of this name, or null.
    const XMLElement* Find(const std::string& path, const std::string& name) const
    {
        for (const XMLElement* e = XMLTokens::FindPath(root_.get(), path); e;
             e = XMLTokens::NextNamed(e)) {
            if (XMLTokens::GetAttribute(e, "name") == name) {
                return e;
            }
        }
        return nullptr;
    }

    // A value as the interpreter reads it, expanded with `expander`: nothing when it is not
    // a whole number ("0x" hexadecimal or decimal).
    static std::optional<std::uint32_t> Number(const std::string& text, QnExpanderStd& expander)
    {
        std::string value;
        expander.Expand(text, value);
        const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        const std::string digits = hex ? value.substr(2) : value;
        if (digits.empty() ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                std::string::npos) {
            return std::nullopt;
        }
        return PPPScriptRunner::GetIntFromScriptLine(text, expander, true);
    }

    // The bytes of a scheme, each "value" expanded with the keywords.
    std::vector<std::uint8_t> SchemeBytes(const std::string& name)
    {
        std::vector<std::uint8_t> bytes;
        const XMLElement* scheme = Find("scripts.scheme", name);
        EXPECT_NE(scheme, nullptr) << name;
        for (const XMLElement* cmd = scheme ? scheme->firstChild : nullptr; cmd;
             cmd = cmd->nextSibling) {
            const std::string value = XMLTokens::GetAttribute(cmd, "value");
            const auto number = Number(value, keywords_);
            EXPECT_TRUE(number && *number <= 0xFF) << name << ": " << value;
            bytes.push_back(static_cast<std::uint8_t>(number.value_or(0)));
        }
        return bytes;
    }

private:
    std::unique_ptr<XMLElement> root_;
    QnExpanderStd keywords_;
};
