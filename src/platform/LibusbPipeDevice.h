#pragma once

#include <memory>
#include <string>
#include <vector>

#include "USB/UsbPipeDevice.h"

struct libusb_device_handle;
class LibusbContext;

// A pipe board opened through libusb: its usbfs node is opened here (so a missing permission is
// reported as such) and handed to libusb; every interface with bulk or interrupt endpoints is
// claimed, a kernel driver bound to it being detached for the time of the claim. Transfers are
// asynchronous with a time-out and are cancelled when it passes.
class LibusbPipeDevice : public UsbPipeDevice {
public:
    static OpenResult<UsbPipeDevice> Open(std::shared_ptr<LibusbContext> context,
                                          const std::string& node);
    ~LibusbPipeDevice() override;
    LibusbPipeDevice(const LibusbPipeDevice&) = delete;
    LibusbPipeDevice& operator=(const LibusbPipeDevice&) = delete;

    TransferResult Write(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length,
                         int timeoutMs) override;
    TransferResult Read(std::uint8_t endpoint, std::uint8_t* buffer, std::size_t capacity,
                        int timeoutMs) override;
    std::uint8_t FirstBulkEndpoint(bool in) const override;
    bool IsValid() const override;

private:
    struct Endpoint {
        std::uint8_t address = 0;
        std::uint8_t type = 0;  // libusb transfer type: bulk or interrupt
        std::uint16_t maxPacket = 64;
    };

    LibusbPipeDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, int fd,
                     std::string node);
    // Reads the active configuration and claims the interfaces with endpoints; a libusb error
    // code (0 on success).
    int ClaimInterfaces();
    const Endpoint* Find(std::uint8_t address) const;
    // One transfer on `endpoint`, waiting at most `timeoutMs`.
    TransferResult Transfer(const Endpoint& endpoint, std::uint8_t* buffer, std::size_t length,
                            int timeoutMs);
    TransferStatus StatusFor(int transferStatus, std::uint8_t endpoint);

    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
    int fd_;
    std::string node_;
    std::vector<Endpoint> endpoints_;
    std::vector<int> claimed_;
    bool gone_ = false;
};
