#include "platform/HidrawDevice.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/NodeOpenError.h"

OpenResult<HidDevice> HidrawDevice::Open(const std::string& node)
{
    // hidapi does not say why an open failed, so the node is checked first.
    if (const int error = NodeAccessError(node); error != 0) {
        return RefusedOpen<HidDevice>(node, error);
    }
    // Reports are written through a descriptor of their own (see BoundedWriter).
    const int writeFd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (writeFd < 0) {
        return RefusedOpen<HidDevice>(node, errno);
    }
    hid_device* device = hid_open_path(node.c_str());
    if (!device) {
        ::close(writeFd);
        return RefusedOpen<HidDevice>(node, access(node.c_str(), F_OK) != 0 ? ENOENT : EIO);
    }
    OpenResult<HidDevice> result;
    result.handle.reset(new HidrawDevice(device, writeFd, node));
    result.status = OpenStatus::Ok;
    return result;
}

HidrawDevice::~HidrawDevice()
{
    hid_close(device_);
}

TransferStatus HidrawDevice::FailureStatus()
{
    if (access(node_.c_str(), F_OK) != 0) {
        gone_ = true;
        return TransferStatus::Gone;
    }
    return TransferStatus::Failed;
}

TransferStatus HidrawDevice::WriteReport(const std::uint8_t* report, std::size_t length,
                                         int timeoutMs)
{
    if (!IsValid()) {
        return TransferStatus::Gone;
    }
    // Byte 0 is the report id, as hidraw expects it (0: the board uses none).
    const BoundedWriter::Result written = writer_.Write(report, length, timeoutMs);
    switch (written.status) {
        case TransferStatus::Ok:
            return written.written == length ? TransferStatus::Ok : TransferStatus::Failed;
        case TransferStatus::Timeout:
            return TransferStatus::Timeout;
        default:
            return FailureStatus();
    }
}

TransferResult HidrawDevice::ReadReport(std::uint8_t* report, std::size_t capacity, int timeoutMs)
{
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (capacity < 2) {
        return {TransferStatus::Failed, 0};
    }
    // The boards use no report ids, so hidraw hands over the payload alone; byte 0 is id 0.
    const int count = hid_read_timeout(device_, report + 1, capacity - 1, std::max(timeoutMs, 1));
    if (count < 0) {
        return {FailureStatus(), 0};
    }
    if (count == 0) {
        return {TransferStatus::Timeout, 0};
    }
    report[0] = 0;
    return {TransferStatus::Ok, static_cast<std::size_t>(count) + 1};
}

bool HidrawDevice::IsValid() const
{
    return !gone_ && access(node_.c_str(), F_OK) == 0;
}
