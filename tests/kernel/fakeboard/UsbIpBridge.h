#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "UsbDescriptorSet.h"

class FakeBoard;

// Serves a simulated board as a USB device through the USB/IP host driver (vhci-hcd): one end of
// a socket pair is handed to /sys/devices/platform/vhci_hcd.0/attach, this bridge answers the
// USB/IP requests (USBIP_CMD_SUBMIT, USBIP_CMD_UNLINK) on the other. Control requests are
// answered from the board's descriptors; data on the board's endpoints goes to and comes from the
// board model. Pipe boards get bulk endpoints 0x01 and their IN endpoint, HID boards a HID
// interface (see UsbDescriptorSet). A board that leaves the bus and comes back (a bootloader that
// starts its application) is unplugged and plugged in again with the descriptors of what it is
// then. Faults of the USB level, beyond the board model's own:
//  * stallAt N: the N-th data transfer to the board is answered with a stall (-EPIPE);
//  * holdFrom N: from the N-th data transfer to the board on, none completes (the board takes
//    nothing more).
class UsbIpBridge {
public:
    struct Options {
        int port = 0;
        bool composite = false;
        int stallAt = 0;
        int holdFrom = 0;
    };

    UsbIpBridge(FakeBoard& board, Options options);
    // Attaches the device, serves it until the board is unplugged for good or a stop is
    // requested, then unplugs it. Throws std::runtime_error when vhci-hcd cannot be used.
    void Run();

private:
    struct Header {
        std::uint32_t command = 0, seqnum = 0, devid = 0, direction = 0, endpoint = 0;
        std::int32_t length = 0;
        std::uint8_t setup[8] = {};
        std::uint32_t unlinkSeqnum = 0;
    };
    struct Pending {
        std::uint32_t seqnum = 0;
        std::uint8_t endpoint = 0;  // with the direction bit
        std::int32_t length = 0;
    };

    // Plugs the board in as it is now and serves it until it leaves the bus or a stop is
    // requested; then unplugs it.
    void Serve();
    void Attach(int kernelEnd);
    bool ReadRequest();
    void HandleControl(const Header& header, const std::vector<std::uint8_t>& data);
    void HandleOut(const Header& header, const std::vector<std::uint8_t>& data);
    void HandleUnlink(const Header& header);
    void AnswerPendingReads();
    void Reply(const Header& request, std::int32_t status, const std::vector<std::uint8_t>& data);
    // The board's channel for an endpoint, or empty when the endpoint is not the board's.
    std::string Channel(std::uint8_t endpoint) const;

    FakeBoard& board_;
    Options options_;
    UsbDescriptorSet descriptors_;
    // What the board is while it is attached: a board that is about to re-enumerate may already
    // call itself what it will come back as.
    bool hid_;
    std::uint8_t inEndpoint_;
    int fd_ = -1;
    int outTransfers_ = 0;
    std::deque<Pending> pending_;
};
