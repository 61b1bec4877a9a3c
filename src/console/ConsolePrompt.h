#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class CancelSignal;

// Asks the user a question on the terminal. Without a terminal, at the end of the input or on
// Cancel (Ctrl-C) every question takes its safe answer, as does an empty answer.
class ConsolePrompt {
public:
    // `inputFd` is the terminal the answers come from; -1 when there is none.
    ConsolePrompt(std::ostream& out, int inputFd, const CancelSignal* cancel);

    bool Interactive() const { return inputFd_ >= 0; }

    // Asks until one of `answers` (a word, or its first letter, in any case) is given; returns
    // its index, or `safe`.
    int Ask(const std::string& question, const std::vector<std::string>& answers, int safe);
    // Asks for a line of text; nothing without a terminal, at the end of the input or on
    // Cancel. A `secret` answer (a key) is not echoed.
    std::optional<std::string> AskText(const std::string& question, bool secret = false);

private:
    // One line of input; false at the end of the input or on Cancel.
    bool ReadLine(std::string& line);

    std::ostream& out_;
    int inputFd_;
    const CancelSignal* cancel_;
};
