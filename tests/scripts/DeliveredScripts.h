#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripts/QnExpanderStd.h"
#include "scripts/XMLTokens.h"

// The delivered programmer script file, as the program beside the test binary reads it.
class DeliveredScripts {
public:
    DeliveredScripts() : root_(XMLTokens().ParseFile(CORVANE_BINARY_DIR "/ppp_script_data.cfg"))
    {
        // The scheme keywords and their byte values.
        const std::pair<const char*, int> keywords[] = {
            {"qncmd16f", 0},          {"qncmd16f_load", 1},       {"qncmd16f_read", 2},
            {"qncmd18f_load", 3},     {"qncmd18f_read", 4},       {"qncmd30f_six", 5},
            {"qncmd30f_regout", 6},   {"qncmd30f_exec_load", 7},  {"qncmd30f_exec_read", 8},
            {"qncmdquennel", 9},      {"qncmdendofscheme", 10},   {"qn_cmd_delay_1us", 16},
            {"qn_cmd_delay_10us", 17}, {"qn_cmd_delay_100us", 18}, {"qn_cmd_delay_1ms", 19},
            {"qn_cmd_delay_10ms", 20}, {"qn_cmd_delay_100ms", 21}, {"qn_cmd_progmode_on", 64},
            {"qn_cmd_progmode_off", 65}, {"qn_cmd_check_addr", 67}, {"qn_cmd_load_word_x", 68},
            {"qn_cmd_read_word_x", 69},
        };
        for (const auto& [name, value] : keywords) {
            keywords_.Define(name, std::to_string(value));
        }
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

    // A number as the scripts write them: 0x... hexadecimal, else decimal; nothing when the
    // text is empty or not a whole number.
    static std::optional<std::uint32_t> Number(const std::string& text)
    {
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const std::string digits = hex ? text.substr(2) : text;
        if (digits.empty() ||
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                std::string::npos) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
    }

    // The bytes of a scheme, each "value" expanded with the keywords.
    std::vector<std::uint8_t> SchemeBytes(const std::string& name)
    {
        std::vector<std::uint8_t> bytes;
        const XMLElement* scheme = Find("scripts.scheme", name);
        EXPECT_NE(scheme, nullptr) << name;
        for (const XMLElement* cmd = scheme ? scheme->firstChild : nullptr; cmd;
             cmd = cmd->nextSibling) {
            std::string value;
            keywords_.Expand(XMLTokens::GetAttribute(cmd, "value"), value);
            const auto number = Number(value);
            EXPECT_TRUE(number && *number <= 0xFF) << name << ": " << value;
            bytes.push_back(static_cast<std::uint8_t>(number.value_or(0)));
        }
        return bytes;
    }

private:
    std::unique_ptr<XMLElement> root_;
    QnExpanderStd keywords_;
};
