/*
 * Turns a wire trace into plain lines that a test can compare. ReadWireLog pulls dir, channel and
 * hex out of each JSON line, and WrittenOn then picks the host's messages for one channel and
 * strips the prefix, leaving just the hex.
 */
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"

// The messages of a wire trace file, as "out ep01 0102..." / "in ep81 ..." lines.
inline std::vector<std::string> ReadWireLog(const std::string& path)
{
    std::vector<std::string> messages;
    std::ifstream in(path);
    std::string line;
    // Searches for the marker text and does not unescape; a missing key gives an empty string, not
    // an error.
    auto field = [&line](const std::string& key) {
        const std::string marker = "\"" + key + "\":\"";
        const auto start = line.find(marker);
        if (start == std::string::npos) {
            return std::string();
        }
        const auto from = start + marker.size();
        return line.substr(from, line.find('"', from) - from);
    };
    while (std::getline(in, line)) {
        messages.push_back(field("dir") + " " + field("channel") + " " + field("hex"));
    }
    return messages;
}

// The host's messages on `channel` only.
inline std::vector<std::string> WrittenOn(const std::vector<std::string>& log,
                                          const std::string& channel)
{
    std::vector<std::string> written;
    // The closing space keeps ep0 from matching ep01.
    const std::string prefix = "out " + channel + " ";
    for (const auto& message : log) {
        if (message.starts_with(prefix)) {
            written.push_back(message.substr(prefix.size()));
        }
    }
    return written;
}
