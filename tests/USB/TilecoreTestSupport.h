#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"

// Points the application profile at a folder of the test ($XDG_CONFIG_HOME) for its lifetime.
class ProfileFolder {
public:
    ProfileFolder()
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            previous_ = old;
        }
        setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
        std::filesystem::create_directories(dir_.Path() / "QuennelTek");
    }
    ~ProfileFolder()
    {
        if (previous_) {
            setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    // Replaces the profile with these lines.
    void Write(const std::string& text)
    {
        std::ofstream(dir_.Path() / "QuennelTek" / "Corvane.conf", std::ios::binary) << text;
    }

private:
    TempDir dir_;
    std::optional<std::string> previous_;
};

// A board on the far end of a pseudo-terminal: the driver opens the terminal end like an
// adapter's tty node through the real serial layer; a thread hands everything the driver writes
// to `answer` and writes back what it returns.
class PtyBoard {
public:
    using Answer = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

    explicit PtyBoard(Answer answer) : answer_(std::move(answer))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            port_ = ptsname(master_);
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~PtyBoard()
    {
        stop_ = true;
        thread_.join();
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    const std::string& Port() const { return port_; }
    // Whether the terminal end is set up as the controller listens: 9600 baud 8N1.
    bool LineIs9600Baud8N1() const
    {
        termios line{};
        return master_ >= 0 && tcgetattr(master_, &line) == 0 && cfgetospeed(&line) == B9600 &&
               (line.c_cflag & CSIZE) == CS8 && !(line.c_cflag & PARENB) &&
               !(line.c_cflag & CSTOPB);
    }
    void SetAnswer(Answer answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    void Run()
    {
        while (!stop_ && master_ >= 0) {
            pollfd entry{master_, POLLIN, 0};
            const int ready = poll(&entry, 1, 20);
            if (ready > 0 && !(entry.revents & POLLIN)) {
                // No terminal end open yet (or any more): nothing to read until it is.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (ready <= 0 || !(entry.revents & POLLIN)) {
                continue;
            }
            std::uint8_t chunk[256];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                continue;
            }
            std::vector<std::uint8_t> reply;
            {
                std::lock_guard lock(mutex_);
                reply = answer_(std::span<const std::uint8_t>(chunk, static_cast<std::size_t>(n)));
            }
            if (!reply.empty() && ::write(master_, reply.data(), reply.size()) < 0) {
                break;
            }
        }
    }

    int master_ = -1;
    std::string port_;
    std::mutex mutex_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
