#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// One board of a --simulate list: "NAME[,key=value...]". Boards are separated by ';'.
// Keys are taken by the board classes that understand them; a key left over is an error.
class SimBoardOptions {
public:
    // Parses a whole list; throws std::invalid_argument naming what is wrong.
    static std::vector<SimBoardOptions> ParseList(const std::string& list);
    // Parses one board; throws std::invalid_argument naming what is wrong.
    static SimBoardOptions Parse(const std::string& text);

    const std::string& Name() const { return name_; }
    const std::string& Text() const { return text_; }

    // The value of `key`, marking it used; nullopt when absent.
    std::optional<std::string> Take(const std::string& key);
    // The value as a decimal number (or 0x... hexadecimal); throws when it is not a number.
    std::optional<long long> TakeNumber(const std::string& key);
    // Keys that no one took.
    std::vector<std::string> UnusedKeys() const;

private:
    std::string text_;
    std::string name_;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> used_;
};
