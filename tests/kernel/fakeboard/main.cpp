// corvane-fakeboard: serves a simulated board through the kernel, for the kernel lab.
//
//   corvane-fakeboard uhid BOARD [--trace FILE] [--state DIR]
//   corvane-fakeboard usbip BOARD [--trace FILE] [--state DIR] [--port N] [--composite]
//                     [--stall-at N] [--hold-from N]
//   corvane-fakeboard hidg BOARD --node /dev/hidgN [--trace FILE] [--state DIR]
//   corvane-fakeboard serial BOARD --node /dev/ttyGSN [--trace FILE] [--state DIR]
//   corvane-fakeboard hold NODE INTERFACE
//
// BOARD is one entry of a --simulate list (such as "tiko40,fault=drop@5"); its trace and state
// files are those of `corvane --simulate ... --sim-trace FILE --sim-state DIR`. `hidg` serves a
// HID board through the HID function of a USB gadget set up in configfs (its /dev/hidgN node),
// `serial` a serial board through the gadget's serial (ACM) function (its /dev/ttyGSN node).
// The bridges run until the board is unplugged (a removal fault) or SIGTERM, which unplugs it.
// `hold` claims an interface of a USB device node, as another program holding the board would,
// until SIGTERM.
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "FakeBoard.h"
#include "HidGadgetBridge.h"
#include "SerialGadgetBridge.h"
#include "StopFlag.h"
#include "UhidBridge.h"
#include "UsbIpBridge.h"

namespace {

void RequestStop(int)
{
    stopRequested = 1;
}

int Usage()
{
    std::cerr << "usage: corvane-fakeboard uhid|usbip|hidg|serial BOARD [options] | hold NODE INTERFACE\n";
    return 2;
}

int Hold(const std::string& node, int interface)
{
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
        std::cerr << "corvane-fakeboard: cannot claim interface " << interface << " of " << node
                  << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    std::cout << "held" << std::endl;
    while (!stopRequested) {
        pause();
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    if (argc < 3) {
        return Usage();
    }
    const std::string mode = argv[1];
    try {
        if (mode == "hold") {
            return argc == 4 ? Hold(argv[2], std::stoi(argv[3])) : Usage();
        }
        std::string trace, state, node;
        UsbIpBridge::Options options;
        for (int i = 3; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--composite") {
                options.composite = true;
                continue;
            }
            if (i + 1 >= argc) {
                return Usage();
            }
            const std::string value = argv[++i];
            if (option == "--trace") {
                trace = value;
            } else if (option == "--state") {
                state = value;
            } else if (option == "--node") {
                node = value;
            } else if (option == "--port") {
                options.port = std::stoi(value);
            } else if (option == "--stall-at") {
                options.stallAt = std::stoi(value);
            } else if (option == "--hold-from") {
                options.holdFrom = std::stoi(value);
            } else {
                return Usage();
            }
        }
        FakeBoard board(argv[2], state, trace);
        if ((mode == "uhid" || mode == "hidg") && !board.IsHid()) {
            throw std::invalid_argument(std::string(argv[2]) + " is not a HID board");
        }
        if (mode == "serial" && !board.IsSerial()) {
            throw std::invalid_argument(std::string(argv[2]) + " is not a serial board");
        }
        if (mode == "uhid") {
            UhidBridge(board).Run();
        } else if (mode == "hidg" && !node.empty()) {
            HidGadgetBridge(board, node).Run();
        } else if (mode == "serial" && !node.empty()) {
            SerialGadgetBridge(board, node).Run();
        } else if (mode == "usbip") {
            UsbIpBridge(board, options).Run();
        } else {
            return Usage();
        }
        board.Save();
    } catch (const std::exception& error) {
        std::cerr << "corvane-fakeboard: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
