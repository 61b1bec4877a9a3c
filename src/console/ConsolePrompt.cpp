/*
 * Puts questions on a stream and reads the answers from a file descriptor, waiting on the terminal
 * and the cancel signal together. Ask and AskText both get their input from ReadLine; when that
 * returns false, Ask falls back to the safe index and AskText to an empty optional.
 */
#include "console/ConsolePrompt.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ostream>

#include "console/CancelSignal.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

ConsolePrompt::ConsolePrompt(std::ostream& out, int inputFd, const CancelSignal* cancel)
    : out_(out), inputFd_(inputFd), cancel_(cancel)
{
}

int ConsolePrompt::Ask(const std::string& question, const std::vector<std::string>& answers,
                       int safe)
{
    if (!Interactive()) {
        return safe;
    }
    std::string choices;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string& answer = answers[i];
        // The safe answer keeps the capitals it was given and the others are lowered: {"yes",
        // "No"} with safe 1 shows "yes/No".
        choices += (i ? "/" : "") + (static_cast<int>(i) == safe ? answer : Lower(answer));
    }
    for (;;) {
        out_ << question << " [" << choices << "] " << std::flush;
        std::string line;
        if (!ReadLine(line)) {
            out_ << "\n";
            return safe;
        }
        const std::string given = Lower(Trim(line));
        if (given.empty()) {
            return safe;
        }
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const std::string word = Lower(answers[i]);
            // The first match in list order wins, so answers that share a first letter can't all
            // be chosen by it.
            if (given == word || (given.size() == 1 && given[0] == word[0])) {
                return static_cast<int>(i);
            }
        }
    }
}

std::optional<std::string> ConsolePrompt::AskText(const std::string& question, bool secret)
{
    if (!Interactive()) {
        return std::nullopt;
    }
    out_ << question << ' ' << std::flush;
    termios saved{};
    // Echo is switched off only when the current settings could be read, since those are what is
    // restored afterwards.
    const bool hide = secret && tcgetattr(inputFd_, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(inputFd_, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = ReadLine(line);
    if (hide) {
        // Restored before the result is looked at, so that Cancel doesn't leave the terminal
        // without echo. The newline stands in for the Enter that was not shown.
        tcsetattr(inputFd_, TCSANOW, &saved);
        out_ << '\n' << std::flush;
    }
    if (!got) {
        return std::nullopt;
    }
    return Trim(line);
}

bool ConsolePrompt::ReadLine(std::string& line)
{
    for (;;) {
        if (cancel_ && cancel_->Requested()) {
            return false;
        }
        // poll ignores a negative descriptor, so without a cancel signal the second entry never
        // reports anything.
        pollfd fds[2] = {{inputFd_, POLLIN, 0}, {cancel_ ? cancel_->Fd() : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            // A signal can interrupt the wait; going round again checks Requested() before waiting
            // once more.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (fds[1].revents != 0) {
            return false;
        }
        char c = 0;
        // One byte at a time, so that what follows the newline stays unread for the next question.
        const ssize_t got = read(inputFd_, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}
