#pragma once

#include <memory>
#include <string>
#include <vector>

#include "USB/framework/UsbPipeDevice.h"
#include "platform/PipeInterfaceSelector.h"

struct libusb_device_handle;
class LibusbContext;

// A pipe board opened through libusb: its usbfs node is opened here (so a missing permission is
// reported as such) and handed to libusb; the board's pipe interface (PipeInterfaceSelector) is
// claimed, a kernel driver bound to it being detached for the time of the claim, and the other
// interfaces are left alone. Transfers are asynchronous with a time-out and are cancelled when
// it passes; a transfer whose cancel does not complete either ends the handle.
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
    LibusbPipeDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, int fd,
                     std::string node);
    // Reads the active configuration and claims the pipe interface; a libusb error code (0 on
    // success).
    int ClaimInterfaces();
    const PipeEndpoint* Find(std::uint8_t address) const;
    // One transfer on `endpoint`, waiting at most `timeoutMs` (and the cancel's grace after it).
    TransferResult Transfer(const PipeEndpoint& endpoint, std::uint8_t* buffer, std::size_t length,
                            int timeoutMs);
    // Gives the device up after a transfer that could not be cancelled; the handle stays invalid.
    void Abandon();
    TransferStatus StatusFor(int transferStatus, std::uint8_t endpoint);

    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle* handle_;
    int fd_;
    std::string node_;
    std::vector<PipeEndpoint> endpoints_;
    int claimed_ = -1;
    bool gone_ = false;
};
