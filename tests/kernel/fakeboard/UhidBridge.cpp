/*
 * Run opens the uhid node, sends one create event and then alternates between two sources: a
 * kernel event, for which it waits up to 2 ms before HandleEvent reads it, and the board's
 * finished replies, which it turns into input events. A destroy event follows when the loop ends.
 * The methods share fd_, so it must be open before Send or HandleEvent runs.
 */
#include "UhidBridge.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FakeBoard.h"
#include "StopFlag.h"
#include "UsbDescriptorSet.h"

namespace {

constexpr std::uint16_t kBusUsb = 0x03;

}  // namespace

void UhidBridge::Send(const void* event, unsigned size)
{
    // uhid takes one whole event per write, so a short count is an error rather than a reason to
    // write the rest.
    if (::write(fd_, event, size) != static_cast<ssize_t>(size)) {
        throw std::runtime_error(std::string("uhid: write failed: ") + std::strerror(errno));
    }
}

void UhidBridge::HandleEvent()
{
    uhid_event event{};
    if (::read(fd_, &event, sizeof event) <= 0) {
        return;
    }
    if (event.type == UHID_OPEN) {
        board_.HostOpened();
    } else if (event.type == UHID_CLOSE) {
        board_.HostClosed();
    } else if (event.type == UHID_OUTPUT) {
        const auto& output = event.u.output;
        std::vector<std::uint8_t> report(output.data, output.data + output.size);
        board_.Deliver("hid", report);
    } else if (event.type == UHID_GET_REPORT) {
        // The kernel's caller waits for an answer with the same id, so the request is refused with
        // EIO instead of being left to time out.
        uhid_event reply{};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
        Send(&reply, sizeof reply);
    } else if (event.type == UHID_SET_REPORT) {
        uhid_event reply{};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
        Send(&reply, sizeof reply);
    }
}

void UhidBridge::Run()
{
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("/dev/uhid: ") + std::strerror(errno));
    }
    uhid_event create{};
    create.type = UHID_CREATE2;
    auto& request = create.u.create2;
    // create{} zeroed the buffer, so copying at most one byte less than its size leaves the name
    // terminated even when the description is longer.
    std::strncpy(reinterpret_cast<char*>(request.name), board_.Description().c_str(),
                 sizeof request.name - 1);
    const auto& descriptor = UsbDescriptorSet::HidReportDescriptor();
    std::memcpy(request.rd_data, descriptor.data(), descriptor.size());
    request.rd_size = static_cast<std::uint16_t>(descriptor.size());
    request.bus = kBusUsb;
    request.vendor = board_.VendorId();
    request.product = board_.ProductId();
    request.version = 0x0100;
    Send(&create, sizeof create);

    while (!stopRequested && board_.Attached()) {
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, 2) > 0) {
            HandleEvent();
        }
        // The board's replies carry report id 0 in byte 0; the input report is what follows.
        while (const auto reply = board_.TakeReply("hid", 65)) {
            // A reply of one byte has nothing after its report id. A full one of 65 bytes becomes
            // an input report of 64.
            if (reply->size() < 2) {
                continue;
            }
            uhid_event input{};
            input.type = UHID_INPUT2;
            input.u.input2.size = static_cast<std::uint16_t>(reply->size() - 1);
            std::memcpy(input.u.input2.data, reply->data() + 1, reply->size() - 1);
            Send(&input, sizeof input);
        }
    }
    uhid_event destroy{};
    destroy.type = UHID_DESTROY;
    Send(&destroy, sizeof destroy);
    ::close(fd_);
}
