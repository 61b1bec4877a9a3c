/*
 * Run plugs the board in through Serve, and does so again when the board returns after leaving the
 * bus. Serve hands one socket end to the kernel and alternates between ReadRequest, which takes
 * one request off the other end and dispatches it, and AnswerPendingReads, which completes queued
 * reads once the board has replies. Reads, and writes held back by an option, stay in pending_
 * until data or an unlink settles them. Sequence numbers tie replies to requests, so replies may
 * go out in a different order.
 */
#include "UsbIpBridge.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "FakeBoard.h"
#include "StopFlag.h"

namespace {

constexpr std::uint32_t kCmdSubmit = 1, kCmdUnlink = 2, kRetSubmit = 3, kRetUnlink = 4;
constexpr std::uint32_t kDirectionIn = 1;
constexpr std::size_t kHeaderSize = 48;
constexpr int kSpeedFull = 2;
constexpr const char* kVhci = "/sys/devices/platform/vhci_hcd.0/";

std::uint32_t Get32(const std::uint8_t* bytes)
{
    // The header fields are in network byte order, and memcpy avoids an unaligned 32-bit access.
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return ntohl(value);
}

void Put32(std::uint8_t* bytes, std::uint32_t value)
{
    value = htonl(value);
    std::memcpy(bytes, &value, 4);
}

bool ReadAll(int fd, std::uint8_t* buffer, std::size_t length)
{
    while (length > 0) {
        // Even with MSG_WAITALL a signal can cut recv short, so the loop asks for the remainder.
        // Zero means that the other end has closed.
        const ssize_t n = ::recv(fd, buffer, length, MSG_WAITALL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

UsbDescriptorSet DescriptorsOf(FakeBoard& board, bool composite)
{
    const UsbDescriptorSet::Identity identity{board.VendorId(), board.ProductId(),
                                              board.Description()};
    return board.IsHid() ? UsbDescriptorSet::HidBoard(identity)
                         : UsbDescriptorSet::PipeBoard(identity, board.Board().InEndpoint(),
                                                       composite);
}

}  // namespace

UsbIpBridge::UsbIpBridge(FakeBoard& board, Options options)
    : board_(board),
      options_(options),
      descriptors_(DescriptorsOf(board, options.composite)),
      hid_(board.IsHid()),
      inEndpoint_(hid_ ? 0x81 : board.Board().InEndpoint())
{
    if (hid_) {
        // USB/IP has no event for a program opening the device, so a HID board counts as opened
        // from the moment it is plugged in.
        board_.HostOpened();
    }
}

std::string UsbIpBridge::Channel(std::uint8_t endpoint) const
{
    if (hid_) {
        return endpoint == 0x01 || endpoint == 0x81 ? "hid" : "";
    }
    if (endpoint != 0x01 && endpoint != inEndpoint_) {
        return "";
    }
    char name[8];
    std::snprintf(name, sizeof name, "ep%02x", endpoint);
    return name;
}

void UsbIpBridge::Attach(int kernelEnd)
{
    // The port of a device that was just unplugged is free again once vhci-hcd has cleaned up
    // after it, a moment later.
    for (int tries = 200;; --tries) {
        // A fresh stream for each try, since a failed write leaves the old one in its error state.
        // With 10 ms between tries this goes on for about 2 s.
        std::ofstream attach(std::string(kVhci) + "attach");
        // Port, socket descriptor, device id and speed. The id has bus number 1 in the high half
        // and device number 2 in the low, 65538 in all. The flush makes the kernel's refusal show
        // in the stream before it is tested.
        attach << options_.port << ' ' << kernelEnd << ' ' << ((1u << 16) | 2u) << ' '
               << kSpeedFull << std::flush;
        if (attach) {
            return;
        }
        if (tries == 0 || stopRequested) {
            throw std::runtime_error(std::string(kVhci) + "attach: the device was not attached "
                                     "(is vhci-hcd loaded and port " +
                                     std::to_string(options_.port) + " free?)");
        }
        ::usleep(10000);
    }
}

void UsbIpBridge::Reply(const Header& request, std::int32_t status,
                        const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> message(kHeaderSize, 0);
    const bool unlink = request.command == kCmdUnlink;
    Put32(&message[0], unlink ? kRetUnlink : kRetSubmit);
    Put32(&message[4], request.seqnum);
    Put32(&message[8], request.devid);
    Put32(&message[12], request.direction);
    Put32(&message[16], request.endpoint);
    Put32(&message[20], static_cast<std::uint32_t>(status));
    // An unlink reply has no field after the status. Its remaining bytes stay zero but are still
    // sent, as the header is 48 bytes in either case.
    if (!unlink) {
        const bool in = request.direction == kDirectionIn;
        const std::size_t actual = in ? data.size() : static_cast<std::size_t>(request.length);
        Put32(&message[24], static_cast<std::uint32_t>(status == 0 ? actual : 0));
        if (in && status == 0) {
            message.insert(message.end(), data.begin(), data.end());
        }
    }
    // MSG_NOSIGNAL turns a closed connection into an error instead of SIGPIPE. The flag set here
    // ends Serve's loop and keeps Run from plugging in again.
    if (::send(fd_, message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size())) {
        stopRequested = 1;
    }
}

void UsbIpBridge::HandleControl(const Header& header, const std::vector<std::uint8_t>& data)
{
    (void)data;
    const std::uint8_t requestType = header.setup[0];
    const std::uint8_t request = header.setup[1];
    // Setup fields are little-endian, unlike the rest of the header. A value of 0x0200 asks for
    // type 2, the configuration, index 0.
    const std::uint16_t value = static_cast<std::uint16_t>(header.setup[2] | header.setup[3] << 8);
    const std::uint16_t length = static_cast<std::uint16_t>(header.setup[6] | header.setup[7] << 8);
    constexpr std::int32_t kStall = -EPIPE;
    if (request == 6 && (requestType & 0x80)) {  // GET_DESCRIPTOR
        auto descriptor = descriptors_.Get(static_cast<std::uint8_t>(value >> 8),
                                           static_cast<std::uint8_t>(value & 0xFF));
        if (!descriptor) {
            Reply(header, kStall, {});
            return;
        }
        // A host may ask for less than there is, as when it reads the first 9 bytes of a
        // configuration to learn its total length.
        descriptor->resize(std::min<std::size_t>(descriptor->size(), length));
        Reply(header, 0, *descriptor);
        return;
    }
    switch (request) {
        case 0:  // GET_STATUS
            Reply(header, 0, std::vector<std::uint8_t>(std::min<std::uint16_t>(length, 2), 0));
            return;
        case 1:   // CLEAR_FEATURE (an endpoint's halt)
        case 9:   // SET_CONFIGURATION
        case 11:  // SET_INTERFACE
            // Only standard requests are accepted here. Class requests reuse these numbers, such
            // as HID's SET_REPORT, which is 9 too, and must end in the stall below.
            if ((requestType & 0x60) == 0) {
                Reply(header, 0, {});
                return;
            }
            break;
        case 8:  // GET_CONFIGURATION
            Reply(header, 0, {1});
            return;
        default:
            break;
    }
    Reply(header, kStall, {});  // class requests such as SET_IDLE are not supported
}

void UsbIpBridge::HandleOut(const Header& header, const std::vector<std::uint8_t>& data)
{
    const auto endpoint = static_cast<std::uint8_t>(header.endpoint);
    const std::string channel = Channel(endpoint);
    if (channel.empty()) {
        Reply(header, 0, {});  // the composite board's other function takes anything
        return;
    }
    // Transfers are counted from 1, before either fault is tested. With stallAt 3 and nothing
    // held, the third is refused and the fourth goes through again.
    ++outTransfers_;
    if (options_.stallAt > 0 && outTransfers_ == options_.stallAt) {
        Reply(header, -EPIPE, {});
        return;
    }
    if (options_.holdFrom > 0 && outTransfers_ >= options_.holdFrom) {
        // Stored without the direction bit, which makes AnswerPendingReads pass over it, so it
        // stays until an unlink or the next plug-in removes it.
        pending_.push_back({header.seqnum, endpoint, header.length});
        return;
    }
    std::vector<std::uint8_t> bytes = data;
    if (hid_) {
        bytes.insert(bytes.begin(), 0);  // the board model sees report id 0 first
    }
    if (board_.Deliver(channel, bytes)) {
        Reply(header, 0, {});
    }  // else the board was pulled out during the transfer: the loop unplugs it
}

void UsbIpBridge::HandleUnlink(const Header& header)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.seqnum == header.unlinkSeqnum;
    });
    if (it == pending_.end()) {
        Reply(header, 0, {});  // it had completed already
        return;
    }
    pending_.erase(it);
    // -ECONNRESET says that the transfer was cancelled. No submit reply may follow for it, which
    // is why the entry has to go.
    Reply(header, -ECONNRESET, {});
}

bool UsbIpBridge::ReadRequest()
{
    std::uint8_t raw[kHeaderSize];
    if (!ReadAll(fd_, raw, sizeof raw)) {
        return false;
    }
    Header header;
    header.command = Get32(raw);
    header.seqnum = Get32(raw + 4);
    header.devid = Get32(raw + 8);
    header.direction = Get32(raw + 12);
    header.endpoint = Get32(raw + 16);
    if (header.command == kCmdUnlink) {
        header.unlinkSeqnum = Get32(raw + 20);
        HandleUnlink(header);
        return true;
    }
    if (header.command != kCmdSubmit) {
        return false;
    }
    header.length = static_cast<std::int32_t>(Get32(raw + 24));
    std::memcpy(header.setup, raw + 40, 8);
    std::vector<std::uint8_t> data;
    // The payload is taken off the socket before the request is dispatched, or its bytes would be
    // read as the next header.
    if (header.direction != kDirectionIn && header.length > 0) {
        data.resize(static_cast<std::size_t>(header.length));
        if (!ReadAll(fd_, data.data(), data.size())) {
            return false;
        }
    }
    const auto endpoint = static_cast<std::uint8_t>(header.endpoint);
    if (endpoint == 0) {
        HandleControl(header, data);
    } else if (header.direction == kDirectionIn) {
        // Reads are queued even when a reply is ready. The bit added here turns endpoint 1 into
        // 0x81, the form Channel expects.
        pending_.push_back({header.seqnum, static_cast<std::uint8_t>(endpoint | 0x80),
                            header.length});
    } else {
        HandleOut(header, data);
    }
    return true;
}

void UsbIpBridge::AnswerPendingReads()
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        const std::string channel = Channel(it->endpoint);
        if (!(it->endpoint & 0x80) || channel.empty()) {
            ++it;
            continue;
        }
        // A HID read of 64 bytes asks for 65, because the board's reply begins with the report id
        // that is dropped below.
        const std::size_t capacity =
            static_cast<std::size_t>(it->length) + (hid_ ? 1 : 0);
        auto reply = board_.TakeReply(channel, capacity);
        if (!reply) {
            return;  // replies come in order: the later reads wait too
        }
        if (hid_ && !reply->empty()) {
            reply->erase(reply->begin());  // report id 0 is not sent
        }
        Header request;
        request.command = kCmdSubmit;
        request.seqnum = it->seqnum;
        request.direction = kDirectionIn;
        request.endpoint = it->endpoint & 0x7F;
        Reply(request, 0, *reply);
        it = pending_.erase(it);
    }
}

void UsbIpBridge::Run()
{
    for (;;) {
        Serve();
        if (stopRequested || board_.Attached()) {
            return;  // stopped, or the kernel ended the connection
        }
        // A board that re-enumerates is plugged in again, as what it is now, once it is back.
        while (!stopRequested && board_.Returning()) {
            ::usleep(2000);
        }
        if (stopRequested || !board_.Attached()) {
            return;
        }
        descriptors_ = DescriptorsOf(board_, options_.composite);
        hid_ = board_.IsHid();
        inEndpoint_ = hid_ ? 0x81 : board_.Board().InEndpoint();
        // The old entries belong to the closed connection, whose sequence numbers mean nothing on
        // the new one. outTransfers_ keeps its count, so the fault options span both.
        pending_.clear();
        if (hid_) {
            board_.HostOpened();
        }
    }
}

void UsbIpBridge::Serve()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
    }
    fd_ = ends[1];
    Attach(ends[0]);
    ::close(ends[0]);  // the kernel holds its own reference
    while (!stopRequested && board_.Attached()) {
        pollfd watch{fd_, POLLIN, 0};
        // The 2 ms limit lets the loop look for board replies, a removal or a stop while the host
        // is silent.
        if (poll(&watch, 1, 2) > 0 && !ReadRequest()) {
            break;
        }
        AnswerPendingReads();
    }
    if (!stopRequested && !board_.Attached()) {
        // The board's last answer reaches the host before the board goes, as on a real bus.
        ::usleep(20000);
    }
    // Closing our end unplugs the device: vhci-hcd sees the connection end.
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
}
