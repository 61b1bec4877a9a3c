#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Builds one JSON object as text, member by member, in the order they are added:
// JsonObject().Add("event", "log").Add("text", line).Text() gives {"event":"log","text":"..."}.
// Strings are taken as UTF-8 and written with control characters, '"' and '\' escaped.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value)
    {
        return Add(key, std::string_view(value));
    }
    JsonObject& Add(std::string_view key, std::int64_t value);
    JsonObject& Add(std::string_view key, int value) { return Add(key, std::int64_t{value}); }
    JsonObject& Add(std::string_view key, bool value);
    // A member whose value is already JSON text (an array or another object).
    JsonObject& AddRaw(std::string_view key, std::string_view json);

    std::string Text() const { return text_ + "}"; }

    // `text` as a JSON string, quotes included.
    static std::string Quote(std::string_view text);

private:
    JsonObject& Key(std::string_view key);

    std::string text_ = "{";
};
