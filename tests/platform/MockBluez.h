#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// A private D-Bus bus with python-dbusmock's BlueZ template on it, for the life of the object.
class MockBluez {
public:
    // `templateName` is one of python-dbusmock's templates or the path of a template file.
    explicit MockBluez(const std::string& templateName = "bluez5")
    {
        FILE* daemon = popen(
            "exec dbus-daemon --session --nofork --print-address=1 "
            "--print-pid=1 2>/dev/null",
            "r");
        char line[512] = {};
        if (!daemon || !std::fgets(line, sizeof line, daemon)) {
            return;
        }
        address_ = line;
        address_.erase(address_.find_last_not_of("\n") + 1);
        if (std::fgets(line, sizeof line, daemon)) {
            daemonPid_ = std::stoi(line);
        }
        daemon_ = daemon;
        mockPid_ = fork();
        if (mockPid_ == 0) {
            setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
            // The mock's call log stays out of the test output; its errors do not.
            freopen("/dev/null", "w", stdout);
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template",
                  templateName.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once the template answers.
        for (int i = 0;
             i < 100 && !Call("org.freedesktop.DBus.ObjectManager.GetManagedObjects", "/", "");
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~MockBluez()
    {
        if (mockPid_ > 0) {
            kill(mockPid_, SIGTERM);
            waitpid(mockPid_, nullptr, 0);
        }
        if (daemonPid_ > 0) {
            kill(daemonPid_, SIGTERM);
        }
        if (daemon_) {
            pclose(daemon_);
        }
    }
    MockBluez(const MockBluez&) = delete;
    MockBluez& operator=(const MockBluez&) = delete;

    const std::string& Address() const { return address_; }

    // One method call on org.bluez; false when it fails.
    bool Call(const std::string& method, const std::string& path, const std::string& arguments)
    {
        return std::system((Command(method, path, arguments) + " >/dev/null 2>&1").c_str()) == 0;
    }
    // What one method call on org.bluez returns, as gdbus prints it ("" when it fails).
    std::string Output(const std::string& method, const std::string& path,
                       const std::string& arguments)
    {
        FILE* call = popen((Command(method, path, arguments) + " 2>/dev/null").c_str(), "r");
        std::string text;
        char chunk[256];
        while (call && std::fgets(chunk, sizeof chunk, call)) {
            text += chunk;
        }
        if (call && pclose(call) != 0) {
            text.clear();
        }
        return text;
    }
    bool Mock(const std::string& method, const std::string& arguments)
    {
        return Call("org.bluez.Mock." + method, "/org/bluez", arguments);
    }

private:
    std::string Command(const std::string& method, const std::string& path,
                        const std::string& arguments) const
    {
        return "gdbus call --address '" + address_ + "' --dest org.bluez --object-path " + path +
               " --method " + method + " " + arguments;
    }

    std::string address_;
    FILE* daemon_ = nullptr;
    pid_t daemonPid_ = -1;
    pid_t mockPid_ = -1;
};
