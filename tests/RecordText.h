#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Well-formed record lines (without line end) for building test files.

inline std::string HexByte(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// An Intel HEX record: ':', length, 16-bit address, type, data, checksum.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data = {})
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = ":" + HexByte(static_cast<unsigned>(data.size())) + HexByte(address >> 8) +
                       HexByte(address) + HexByte(type);
    for (const uint8_t b : data) {
        line += HexByte(b);
        sum += b;
    }
    return line + HexByte(0x100 - (sum & 0xFF));
}

// An S-record: 'S', type digit, count, address of `addressBytes` bytes, data, checksum.
inline std::string S19Record(char type, uint32_t address, const std::vector<uint8_t>& data = {},
                             int addressBytes = 4)
{
    const unsigned count = static_cast<unsigned>(addressBytes + data.size() + 1);
    unsigned sum = count;
    std::string line = std::string("S") + type + HexByte(count);
    for (int i = addressBytes - 1; i >= 0; --i) {
        const unsigned b = (address >> (8 * i)) & 0xFF;
        line += HexByte(b);
        sum += b;
    }
    for (const uint8_t b : data) {
        line += HexByte(b);
        sum += b;
    }
    return line + HexByte(~sum & 0xFF);
}
