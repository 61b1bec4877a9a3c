#include "USB/transport/PipeHandle.h"

#include <mutex>
#include <utility>
#include <vector>

#include "USB/framework/DeviceBus.h"
#include "USB/framework/TransferDetail.h"

namespace {

// One device opened through PipeHandle. The bus is held weakly, so the list keeps no bus alive;
// it still tells one bus from another, even from a later bus at the same address.
struct OpenDevice {
    std::weak_ptr<DeviceBus> bus;
    std::string devicePath;
    std::weak_ptr<UsbPipeDevice> device;
};

bool SameBus(const std::weak_ptr<DeviceBus>& a, const std::shared_ptr<DeviceBus>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

PipeHandle PipeHandle::Attach(const std::string& devicePath)
{
    // Devices opened per bus and path, so that a read pipe and a write pipe share one claim.
    static std::mutex mutex;
    static std::vector<OpenDevice> open;

    PipeHandle handle;
    std::shared_ptr<DeviceBus> bus = CurrentDeviceBusOwner();
    std::lock_guard lock(mutex);
    // A device still held keeps its bus, so an entry whose bus has gone has no device left and
    // is dropped without touching anything of it.
    std::erase_if(open, [](const OpenDevice& entry) {
        if (entry.bus.expired()) {
            return true;
        }
        const auto device = entry.device.lock();
        return !device || !device->IsValid();
    });
    for (const OpenDevice& entry : open) {
        if (SameBus(entry.bus, bus) && entry.devicePath == devicePath) {
            handle.device_ = entry.device.lock();
            handle.openStatus_ = OpenStatus::Ok;
            return handle;
        }
    }
    auto result = bus->OpenUsbDevice(devicePath);
    handle.openStatus_ = result.status;
    if (result) {
        handle.device_ = KeepWithBus(bus, std::move(result.handle));
        open.push_back({bus, devicePath, handle.device_});
    }
    return handle;
}

PipeHandle PipeHandle::Open(const std::string& devicePath, std::uint8_t endpoint)
{
    PipeHandle handle = Attach(devicePath);
    handle.endpoint_ = endpoint;
    return handle;
}

PipeHandle PipeHandle::OpenFirstBulk(const std::string& devicePath, bool in)
{
    PipeHandle handle = Attach(devicePath);
    if (handle.device_) {
        handle.endpoint_ = handle.device_->FirstBulkEndpoint(in);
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

TransferResult PipeHandle::Note(TransferResult result, bool read, std::size_t asked, int timeoutMs)
{
    transferStatus_ = result.status;
    transferDetail_ = device_ ? TransferDetail(result, read, asked, timeoutMs)
                              : std::string("the pipe is not open");
    return result;
}

TransferResult PipeHandle::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs)
{
    if (!device_) {
        return Note({TransferStatus::Failed, 0}, true, capacity, timeoutMs);
    }
    return Note(device_->Read(endpoint_, buffer, capacity, timeoutMs), true, capacity, timeoutMs);
}

TransferResult PipeHandle::Write(const std::uint8_t* data, std::size_t length, int timeoutMs)
{
    if (!device_) {
        return Note({TransferStatus::Failed, 0}, false, length, timeoutMs);
    }
    return Note(device_->Write(endpoint_, data, length, timeoutMs), false, length, timeoutMs);
}

void PipeHandle::Close()
{
    device_.reset();
}
