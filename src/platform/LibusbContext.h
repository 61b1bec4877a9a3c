#pragma once

#include <string>

struct libusb_context;

// The libusb session of the Linux bus, started on first use. libusb is told not to scan the
// USB buses: devices are found through udev and handed over as opened usbfs nodes, so no
// permission on other devices is needed.
class LibusbContext {
public:
    LibusbContext() = default;
    ~LibusbContext();
    LibusbContext(const LibusbContext&) = delete;
    LibusbContext& operator=(const LibusbContext&) = delete;

    // The session, or null when libusb cannot start (Error() then says why).
    libusb_context* Get();
    const std::string& Error() const { return error_; }

private:
    libusb_context* context_ = nullptr;
    bool started_ = false;
    std::string error_;
};
