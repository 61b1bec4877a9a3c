#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// One transfer of a wire trace file.
struct TracedTransfer {
    std::int64_t timeMs = 0;
    std::string board;
    bool out = false;
    std::string channel;
    std::vector<std::uint8_t> bytes;
};

// Reads a wire trace written by the simulated bus (one JSON object a line).
inline std::vector<TracedTransfer> ReadWireTrace(const std::string& path)
{
    const auto field = [](const std::string& line, const std::string& key) {
        const std::string marker = "\"" + key + "\":";
        const auto at = line.find(marker);
        if (at == std::string::npos) {
            throw std::runtime_error("trace line without " + key + ": " + line);
        }
        auto begin = at + marker.size();
        if (line[begin] == '"') {
            ++begin;
            return line.substr(begin, line.find('"', begin) - begin);
        }
        return line.substr(begin, line.find_first_of(",}", begin) - begin);
    };
    std::vector<TracedTransfer> transfers;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        TracedTransfer transfer;
        transfer.timeMs = std::stoll(field(line, "t_ms"));
        transfer.board = field(line, "board");
        transfer.out = field(line, "dir") == "out";
        transfer.channel = field(line, "channel");
        const std::string hex = field(line, "hex");
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            transfer.bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        transfers.push_back(std::move(transfer));
    }
    return transfers;
}

// The bytes of every transfer in one direction, in order.
inline std::vector<std::vector<std::uint8_t>> TracedBytes(const std::vector<TracedTransfer>& trace,
                                                          bool out)
{
    std::vector<std::vector<std::uint8_t>> reports;
    for (const auto& transfer : trace) {
        if (transfer.out == out) {
            reports.push_back(transfer.bytes);
        }
    }
    return reports;
}
