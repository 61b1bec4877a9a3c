/*
 * Offers open, read, write and close calls with integer results on top of PipeHandle. MPUSBOpen
 * turns a pipe name and a direction into an endpoint address; the handle it returns is then passed
 * to the other calls. Transfer failures are reduced to 0, while the handle itself keeps the status
 * and detail.
 */
#include "USB/transport/MPUSB.h"

#include <string_view>

namespace {

constexpr std::string_view kPipePrefix = "\\MCHP_EP";

// Endpoint number of "\MCHP_EPn" (1..15), or 0 when the name has another form.
int EndpointNumber(const std::string& pipeName)
{
    if (!pipeName.starts_with(kPipePrefix) || pipeName.size() == kPipePrefix.size()) {
        return 0;
    }
    int number = 0;
    for (char c : pipeName.substr(kPipePrefix.size())) {
        // Testing the number before the next digit is added stops long digit strings early, so the
        // int cannot overflow. A value such as 16 that ends the name is caught by the check after
        // the loop.
        if (c < '0' || c > '9' || number > 15) {
            return 0;
        }
        number = number * 10 + (c - '0');
    }
    return number <= 15 ? number : 0;
}

}  // namespace

PipeHandle MPUSBOpen(const std::string& devicePath, const char* idText, const std::string& pipeName,
                     int direction)
{
    const int number = EndpointNumber(pipeName);
    // Endpoint 0 is refused too, since EndpointNumber uses 0 for a name it cannot read.
    if (idText == nullptr || (direction != 0 && direction != 1) || number == 0) {
        return {};
    }
    // Bit 7 marks the IN direction: endpoint 1 becomes 0x81 for reading and stays 0x01 for
    // writing.
    const auto endpoint = static_cast<std::uint8_t>(number | (direction == 1 ? 0x80 : 0x00));
    return PipeHandle::Open(devicePath, endpoint);
}

int MPUSBRead(PipeHandle& handle, std::uint8_t* buffer, int count, int* bytesRead, int timeoutMs)
{
    if (bytesRead) {
        *bytesRead = 0;
    }
    if (!buffer || count < 0) {
        return 0;
    }
    const TransferResult result = handle.Read(buffer, static_cast<std::size_t>(count), timeoutMs);
    if (!result.ok()) {
        return 0;
    }
    if (bytesRead) {
        *bytesRead = static_cast<int>(result.transferred);
    }
    return 1;
}

int MPUSBWrite(PipeHandle& handle, const std::uint8_t* buffer, int count, int* bytesWritten,
               int timeoutMs)
{
    if (bytesWritten) {
        *bytesWritten = 0;
    }
    if (!buffer || count < 0) {
        return 0;
    }
    const TransferResult result = handle.Write(buffer, static_cast<std::size_t>(count), timeoutMs);
    // Unlike in MPUSBRead, the count is stored even when the transfer fails, so the caller can see
    // how much went out.
    if (bytesWritten) {
        *bytesWritten = static_cast<int>(result.transferred);
    }
    return result.ok() && result.transferred == static_cast<std::size_t>(count) ? 1 : 0;
}

int MPUSBClose(PipeHandle& handle)
{
    handle.Close();
    return 1;
}
