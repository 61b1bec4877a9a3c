/*
 * Moves data over the endpoints of a USB device whose node is opened here and handed to libusb as
 * a descriptor. Open() wraps the node and claims the interface that PipeInterfaceSelector picks.
 * Read() and Write() check the endpoint and its direction, then go through Transfer(), which
 * submits an asynchronous transfer and runs libusb's events until it ends or is given up. Two
 * states are final: gone_ is set once the device has vanished, and handle_ becomes null after a
 * transfer was given up.
 */
#include "platform/LibusbPipeDevice.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/LibusbContext.h"
#include "platform/NodeOpenError.h"
#include "platform/TransferWait.h"

namespace {

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// RefusedOpen() takes an errno, so libusb's codes are mapped to the nearest one.
int ErrnoFor(int libusbError)
{
    switch (libusbError) {
        case LIBUSB_ERROR_ACCESS:
            return EACCES;
        case LIBUSB_ERROR_BUSY:
            return EBUSY;
        case LIBUSB_ERROR_NO_DEVICE:
        // libusb also answers "not found" for a device without an active configuration.
        case LIBUSB_ERROR_NOT_FOUND:
            return ENODEV;
        case LIBUSB_ERROR_NOT_SUPPORTED:  // no pipe interface
            return EOPNOTSUPP;
        default:
            return EIO;
    }
}

// Runs inside the event handling of Transfer(). user_data points to that call's local `done`,
// which must stay alive while the transfer is in flight.
void LIBUSB_CALL MarkDone(libusb_transfer* transfer)
{
    *static_cast<int*>(transfer->user_data) = 1;
}

}  // namespace

// Takes over both the handle and the descriptor; the destructor releases them.
LibusbPipeDevice::LibusbPipeDevice(std::shared_ptr<LibusbContext> context,
                                   libusb_device_handle* handle, int fd, std::string node)
    : context_(std::move(context)), handle_(handle), fd_(fd), node_(std::move(node))
{
}

OpenResult<UsbPipeDevice> LibusbPipeDevice::Open(std::shared_ptr<LibusbContext> context,
                                                 const std::string& node)
{
    // libusb_wrap_sys_device does not take the descriptor over, so it is kept and closed
    // separately, after the handle.
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return RefusedOpen<UsbPipeDevice>(node, errno);
    }
    libusb_context* session = context->Get();
    libusb_device_handle* handle = nullptr;
    const int wrapped = session ? libusb_wrap_sys_device(session, fd, &handle) : LIBUSB_ERROR_OTHER;
    if (wrapped != LIBUSB_SUCCESS) {
        ::close(fd);
        OpenResult<UsbPipeDevice> refused = RefusedOpen<UsbPipeDevice>(node, ErrnoFor(wrapped));
        // Without a session the mapped code would only give EIO; the context knows the real
        // reason.
        if (!session) {
            refused.detail = context->Error();
        }
        return refused;
    }
    // Constructed here so that the destructor releases whatever the claim got before failing.
    std::unique_ptr<LibusbPipeDevice> device(
        new LibusbPipeDevice(std::move(context), handle, fd, node));
    if (const int claim = device->ClaimInterfaces(); claim != LIBUSB_SUCCESS) {
        return RefusedOpen<UsbPipeDevice>(node, ErrnoFor(claim));
    }
    OpenResult<UsbPipeDevice> result;
    result.handle = std::move(device);
    result.status = OpenStatus::Ok;
    return result;
}

int LibusbPipeDevice::ClaimInterfaces()
{
    // Claiming the interface then detaches a kernel driver bound to it, and releasing it attaches
    // the driver again.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    libusb_config_descriptor* config = nullptr;
    const int read = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
    if (read != LIBUSB_SUCCESS) {
        return read;
    }
    // The selection is used after the descriptor is freed, so it must not point into it.
    const std::optional<PipeInterface> pipes = PipeInterfaceSelector::Select(*config);
    libusb_free_config_descriptor(config);
    if (!pipes) {
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
    const int claim = libusb_claim_interface(handle_, pipes->number);
    // Recorded only on success, as the destructor goes by claimed_ when it releases the interface.
    if (claim == LIBUSB_SUCCESS) {
        claimed_ = pipes->number;
        endpoints_ = pipes->endpoints;
    }
    return claim;
}

LibusbPipeDevice::~LibusbPipeDevice()
{
    // Null after Abandon(), when nothing may be released any more. Otherwise the order matters:
    // the interface needs the open handle, and the handle needs the descriptor.
    if (handle_) {
        if (claimed_ >= 0) {
            libusb_release_interface(handle_, claimed_);
        }
        libusb_close(handle_);
        ::close(fd_);
    }
}

void LibusbPipeDevice::Abandon()
{
    // libusb forgets the transfer that never came back when its handle is closed. The node stays
    // open until the process ends: closing it would wait in the kernel for that transfer while
    // holding the device's lock, which stalls every later listing or opening of the board.
    libusb_close(handle_);
    // A null handle makes IsValid() false, lets Read() and Write() fail at once and keeps the
    // destructor from closing anything.
    handle_ = nullptr;
    fd_ = -1;
}

const PipeEndpoint* LibusbPipeDevice::Find(std::uint8_t address) const
{
    // The pointer leads into endpoints_, which is filled only while the device is being opened.
    const auto it = std::find_if(endpoints_.begin(), endpoints_.end(),
                                 [address](const PipeEndpoint& e) { return e.address == address; });
    return it == endpoints_.end() ? nullptr : &*it;
}

std::uint8_t LibusbPipeDevice::FirstBulkEndpoint(bool in) const
{
    for (const PipeEndpoint& endpoint : endpoints_) {
        // The top address bit gives the direction: 0x81 is an in endpoint, 0x01 an out endpoint.
        if (endpoint.type == LIBUSB_TRANSFER_TYPE_BULK &&
            ((endpoint.address & LIBUSB_ENDPOINT_IN) != 0) == in) {
            return endpoint.address;
        }
    }
    // Zero can mean "none" because address 0 is the control endpoint and never a bulk one.
    return 0;
}

bool LibusbPipeDevice::IsValid() const
{
    // The node check notices an unplugged board before a transfer fails. gone_ stays set even if a
    // node of the same name appears later.
    return handle_ && !gone_ && access(node_.c_str(), F_OK) == 0;
}

TransferStatus LibusbPipeDevice::StatusFor(int transferStatus, std::uint8_t endpoint)
{
    switch (transferStatus) {
        case LIBUSB_TRANSFER_COMPLETED:
            return TransferStatus::Ok;
        case LIBUSB_TRANSFER_TIMED_OUT:
        // Transfers are cancelled only through the wait steps in Transfer(), so a cancelled one
        // counts as timed out.
        case LIBUSB_TRANSFER_CANCELLED:
            return TransferStatus::Timeout;
        case LIBUSB_TRANSFER_NO_DEVICE:
            gone_ = true;
            return TransferStatus::Gone;
        case LIBUSB_TRANSFER_STALL:
            // Clear the halt so the pipe can be used again by the next transfer.
            libusb_clear_halt(handle_, endpoint);
            return TransferStatus::Failed;
        default:
            // Unplugging can also surface as a general error; the missing node tells the two
            // apart.
            if (!IsValid()) {
                gone_ = true;
                return TransferStatus::Gone;
            }
            return TransferStatus::Failed;
    }
}

TransferResult LibusbPipeDevice::Transfer(const PipeEndpoint& endpoint, std::uint8_t* buffer,
                                          std::size_t length, int timeoutMs)
{
    libusb_context* session = context_->Get();
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    // Freeing a null transfer does nothing, so one branch serves both failures.
    if (!transfer || !session) {
        libusb_free_transfer(transfer);
        return {TransferStatus::Failed, 0};
    }
    int done = 0;
    // libusb takes 0 as "no time-out", so at least 1 ms is passed.
    const int timeout = std::max(timeoutMs, 1);
    const int size = static_cast<int>(length);
    if (endpoint.type == LIBUSB_TRANSFER_TYPE_INTERRUPT) {
        libusb_fill_interrupt_transfer(transfer, handle_, endpoint.address, buffer, size, MarkDone,
                                       &done, static_cast<unsigned>(timeout));
    } else {
        libusb_fill_bulk_transfer(transfer, handle_, endpoint.address, buffer, size, MarkDone,
                                  &done, static_cast<unsigned>(timeout));
    }
    // Once submitted, the buffer and `done` are in use by libusb until the callback has run; a
    // refused transfer can be freed at once.
    const int submitted = libusb_submit_transfer(transfer);
    if (submitted != LIBUSB_SUCCESS) {
        libusb_free_transfer(transfer);
        if (submitted == LIBUSB_ERROR_NO_DEVICE) {
            gone_ = true;
            return {TransferStatus::Gone, 0};
        }
        return {TransferStatus::Failed, 0};
    }
    const TransferWait::Steps steps{
        [&] {
            // Events are handled for at most 100 ms at a time, so that TransferWait regains
            // control to check the time. The call returns early once `done` is set, and an
            // interruption by a signal is no failure.
            timeval slice{0, 100 * 1000};
            const int handled = libusb_handle_events_timeout_completed(session, &slice, &done);
            return handled == LIBUSB_SUCCESS || handled == LIBUSB_ERROR_INTERRUPTED;
        },
        [&] { libusb_cancel_transfer(transfer); },
        NowMs,
    };
    if (TransferWait::Run(steps, done, timeout) == TransferWait::Outcome::GivenUp) {
        // Closing the libusb handle releases the transfer; this handle stays unusable.
        Abandon();
        libusb_free_transfer(transfer);
        return {TransferStatus::Timeout, 0};
    }
    // The count and the status have to be read before the transfer is freed.
    const auto moved = static_cast<std::size_t>(std::max(transfer->actual_length, 0));
    TransferStatus status = StatusFor(transfer->status, endpoint.address);
    libusb_free_transfer(transfer);
    // A read that got bytes before the time-out hands them over rather than losing them.
    if (status == TransferStatus::Timeout && (endpoint.address & LIBUSB_ENDPOINT_IN) && moved > 0) {
        status = TransferStatus::Ok;
    }
    // A write that timed out keeps Timeout, but still reports the bytes that went out.
    return {status, std::min(moved, length)};
}

TransferResult LibusbPipeDevice::Write(std::uint8_t endpoint, const std::uint8_t* data,
                                       std::size_t length, int timeoutMs)
{
    const PipeEndpoint* pipe = Find(endpoint);
    // Checked before IsValid(), which is false for a null handle too: an abandoned device reports
    // Failed, a vanished one Gone.
    if (!handle_) {
        return {TransferStatus::Failed, 0};
    }
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (!pipe || (endpoint & LIBUSB_ENDPOINT_IN)) {
        return {TransferStatus::Failed, 0};
    }
    // libusb wants a buffer it may write to, so the caller's const data is copied.
    std::vector<std::uint8_t> copy(data, data + length);
    return Transfer(*pipe, copy.data(), copy.size(), timeoutMs);
}

TransferResult LibusbPipeDevice::Read(std::uint8_t endpoint, std::uint8_t* buffer,
                                      std::size_t capacity, int timeoutMs)
{
    const PipeEndpoint* pipe = Find(endpoint);
    if (!handle_) {
        return {TransferStatus::Failed, 0};
    }
    if (!IsValid()) {
        return {TransferStatus::Gone, 0};
    }
    if (!pipe || !(endpoint & LIBUSB_ENDPOINT_IN)) {
        return {TransferStatus::Failed, 0};
    }
    // Nothing is wanted, so the board is not asked and no data is lost.
    if (capacity == 0) {
        return {TransferStatus::Ok, 0};
    }
    // Whole packets are asked for, so a board that sends more than wanted cannot overflow the
    // transfer; what goes past `capacity` is cut.
    const std::size_t packets = (capacity + pipe->maxPacket - 1) / pipe->maxPacket;
    // With a capacity of 100 and packets of 64 bytes, (100 + 63) / 64 gives 2 packets, a buffer of
    // 128 bytes. If the board sends 120 bytes, the caller gets the first 100.
    std::vector<std::uint8_t> packet(packets * pipe->maxPacket);
    TransferResult result = Transfer(*pipe, packet.data(), packet.size(), timeoutMs);
    result.transferred = std::min(result.transferred, capacity);
    std::copy_n(packet.begin(), result.transferred, buffer);
    return result;
}
