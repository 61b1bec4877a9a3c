/*
 * Opens one endpoint of a USB device and reads or writes through it, while handles to the same
 * path share the opened device. Both ways of opening go through one table of open devices, and the
 * open status tells why a handle came back without a device. Read and Write also store the status
 * of the latest transfer in the handle.
 */
#include "USB/PipeHandle.h"

#include <map>
#include <mutex>
#include <utility>

#include "USB/DeviceBus.h"

std::shared_ptr<UsbPipeDevice> PipeHandle::SharedDevice(const std::string& devicePath,
                                                        OpenStatus* status)
{
    // Open devices per bus and path, so that a read pipe and a write pipe share one claim.
    static std::mutex mutex;
    // The weak pointers do not keep a device open: it goes when the last handle lets go of it.
    static std::map<std::pair<const DeviceBus*, std::string>, std::weak_ptr<UsbPipeDevice>> open;

    DeviceBus& bus = CurrentDeviceBus();
    // The lock also covers the opening below, so two threads cannot both open one path.
    std::lock_guard lock(mutex);
    // Dropping dead and invalid devices first makes a path whose device was lost open afresh
    // instead of returning the old object.
    std::erase_if(open, [](const auto& entry) {
        const auto device = entry.second.lock();
        return !device || !device->IsValid();
    });
    const auto key = std::make_pair(&bus, devicePath);
    if (auto it = open.find(key); it != open.end()) {
        if (auto device = it->second.lock()) {
            *status = OpenStatus::Ok;
            return device;
        }
    }
    auto result = bus.OpenUsbDevice(devicePath);
    *status = result.status;
    if (!result) {
        return nullptr;
    }
    std::shared_ptr<UsbPipeDevice> device = std::move(result.handle);
    open[key] = device;
    return device;
}

PipeHandle PipeHandle::Open(const std::string& devicePath, std::uint8_t endpoint)
{
    PipeHandle handle;
    handle.device_ = SharedDevice(devicePath, &handle.openStatus_);
    handle.endpoint_ = endpoint;
    return handle;
}

PipeHandle PipeHandle::OpenFirstBulk(const std::string& devicePath, bool in)
{
    PipeHandle handle;
    handle.device_ = SharedDevice(devicePath, &handle.openStatus_);
    if (handle.device_) {
        handle.endpoint_ = handle.device_->FirstBulkEndpoint(in);
        // Endpoint 0 means that no bulk endpoint was found in this direction, so the device is let
        // go.
        if (handle.endpoint_ == 0) {
            handle.device_.reset();
            handle.openStatus_ = OpenStatus::NotFound;
        }
    }
    return handle;
}

bool PipeHandle::IsValid() const
{
    return device_ && device_->IsValid();
}

TransferResult PipeHandle::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs)
{
    if (!device_) {
        transferStatus_ = TransferStatus::Failed;
        return {transferStatus_, 0};
    }
    const TransferResult result = device_->Read(endpoint_, buffer, capacity, timeoutMs);
    transferStatus_ = result.status;
    return result;
}

TransferResult PipeHandle::Write(const std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (!device_) {
        transferStatus_ = TransferStatus::Failed;
        return {transferStatus_, 0};
    }
    const TransferResult result = device_->Write(endpoint_, data, length, timeoutMs);
    transferStatus_ = result.status;
    return result;
}

void PipeHandle::Close()
{
    device_.reset();
}
