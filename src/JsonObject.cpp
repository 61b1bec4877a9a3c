/*
 * Appends each member to one growing text through Key, which writes the comma, the quoted name and
 * the colon, while the closing brace is left to Text, so members can still be added after it was
 * called.
 */
#include "JsonObject.h"

#include "Files/HexText.h"

JsonObject& JsonObject::Key(std::string_view key)
{
    // The text starts as "{", so a size above 1 means a member is already there.
    if (text_.size() > 1) {
        text_ += ',';
    }
    text_ += Quote(key);
    text_ += ':';
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value)
{
    Key(key).text_ += Quote(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value)
{
    Key(key).text_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value)
{
    Key(key).text_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json)
{
    Key(key).text_ += json;
    return *this;
}

std::string JsonObject::Quote(std::string_view text)
{
    std::string quoted = "\"";
    // As signed char, UTF-8 bytes from 0x80 up would compare below 0x20 and be escaped.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char digits[2];
            HexText::PutByte(digits, c, true);
            quoted += "\\u00";
            quoted.append(digits, 2);
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}
