#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The per-user application profile (company key QuennelTek, application Corvane), read by the
// core: the same INI file the window's settings live in, $XDG_CONFIG_HOME/QuennelTek/Corvane.ini
// (~/.config when the variable is not set), in the form the Qt settings class writes it:
// "[Section]" lines, "Key=value" lines, text values optionally quoted, integers in decimal,
// binary values as @ByteArray(...) with backslash escapes. Values are read afresh on every
// call; a missing or unreadable value gives the default.
class ApplicationProfile {
public:
    static std::string Path();

    static std::string ReadString(const std::string& section, const std::string& key,
                                  const std::string& fallback = {});
    // Decimal, or hexadecimal with 0x; anything else (or out of range) gives the default.
    static std::int64_t ReadInt(const std::string& section, const std::string& key,
                                std::int64_t fallback);
    // The bytes of a binary value (at most `limit` of them); nullopt when the key is absent.
    static std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& section,
                                                               const std::string& key,
                                                               std::size_t limit);

    // The bytes of an @ByteArray(...) text (or of plain text); exposed for the tests.
    static std::vector<std::uint8_t> DecodeBinary(const std::string& text);
};
