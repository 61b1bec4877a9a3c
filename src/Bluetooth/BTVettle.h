#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Bluetooth/BTDevice.h"
#include "USB/protocol/BlockFrameDecoder.h"

class DeviceBus;
class DeviceClock;
class LinkMessageQueue;
class UserProgram;

// The robot's Bluetooth bootloader protocol over the RFCOMM stream: bootloader entry, erase,
// program blocks, verification and launch. Payloads travel framed as for the block bootloaders
// (BlockFrame). A send worker sends the frame waiting (again, until a reply comes or its attempts
// are used up) and a receive worker decodes replies and drives the transfer: each "ready" reply
// sends the next block, then the end packet, then the verify packet.
//
// Threads: the owner calls every operation on its own thread, except the long steps (Connect,
// EnterBootloader, EraseDevice, the launch's SendPacket), which BTLinkSequence runs on a thread
// of its own while the owner leaves the link alone. The workers (and the opener) reach the owner only through its
// LinkMessageQueue (events, progress steps, stream errors, log lines), never through its
// widgets: the log is written on the owner's thread only, a line logged on another thread is
// posted as LogText. Each link keeps its own decoder and verification buffer. Nothing is logged
// that holds a key.
//
// Link events posted as LinkMessage::Kind::LinkEvent (event, flag):
//   (0, 0) the transfer was cancelled      (2, 0) the robot erased its memory
//   (3, 1) the whole file was sent          (3, 0) a block was taken
//   (4, 1) / (4, 0) the robot's CRC matched / did not match   (5, 0) the program started
class BTVettle : public BTDevice {
public:
    using LogFunction = std::function<void(const std::string&)>;

    struct VerifyInfo {
        std::uint32_t startWordAddress = 0;
        std::uint32_t length = 0;
        std::uint16_t crc = 0;
    };

    enum Reply : std::uint8_t {
        kAcknowledge = 1,
        kErased = 2,
        kReady = 3,
        kVerifyResult = 4,
        kLaunched = 5,
        kStatus = 6,
    };
    enum Command : std::uint8_t {
        kEnter = 0x01,
        kErase = 0x02,
        kBlock = 0x03,
        kVerify = 0x04,
        kLaunch = 0x05,
    };
    static constexpr std::uint8_t kWake[] = {0x1B, 0x3F, 0x3F, 0x3F};
    static constexpr int kBlockBytes = 256;
    static constexpr int kRecordBytes = 16;
    static constexpr std::size_t kVerifyBufferSize = 0x500000;
    static constexpr std::uint32_t kVerifyTop = 0x7FBFFF;
    static constexpr int kReplyWaitMs = 500;
    static constexpr int kWorkerPollMs = 10;
    static constexpr int kReceiveSliceMs = 100;
    static constexpr int kEnterPauseMs = 400;
    static constexpr int kEnterPollMs = 100;
    static constexpr int kEnterPolls = 300;
    static constexpr int kResetHintPolls = 20;
    static constexpr int kVerifyPauseMs = 500;
    static constexpr int kLaunchAttempts = 3;

    // `owner` receives the link's messages, `program` is the image sent, `log` writes a line
    // into the owner's log (on the owner's thread).
    BTVettle(LinkMessageQueue& owner, UserProgram& program, LogFunction log);
    // Stops the workers and closes the stream.
    ~BTVettle() override;

    // The paired devices with their saved identifiers ("Bluetooth\PV_UIDs", by address text).
    std::vector<BTDeviceEntry> FindDevices() override;

    bool Connect(std::uint32_t addressLow, std::uint32_t addressHigh);
    // Wakes the robot and waits for it to enter its bootloader (about 30 s at most); false when
    // it does not answer, the link is lost or the owner cancels.
    bool EnterBootloader();
    bool EraseDevice();
    // Sends the next block (the first with `start`, which also logs the data past the robot's
    // program memory: such blocks are not sent, nor counted in the verification); returns its
    // index, or -1 when the end packet went instead.
    int SendNextBlock(bool start);
    VerifyInfo BuildVerifyInfo();
    // Frames `payload` and hands it to the send worker, which sends it up to `attempts` times.
    // When every attempt goes unanswered the owner hears a LinkError (ETIMEDOUT), unless
    // `answerExpected` is false (the wake packet, which the robot does not answer, and the
    // erase, whose answer may come late).
    void SendPacket(std::span<const std::uint8_t> payload, int attempts,
                    bool answerExpected = true);
    bool Disconnect();
    void StopWorkers();
    // Logs the system's text for `code` (0: the stream's last error) and returns the code.
    int LogSystemError(int code);

    // The owner asks the transfer to stop at the robot's next "ready" (or the RFCOMM connect
    // and the bootloader wait to end now); a new opening clears the request.
    void SetCancel();
    void ClearCancel();
    bool CancelRequested() const { return cancel_; }
    bool Connected() const { return connected_; }
    bool IsOpen() const { return stream_ != nullptr; }

    // The packet that carries one block: the block's upper address, then sixteen 16-byte data
    // records; every fourth byte (the dsPIC's phantom byte) goes as 0.
    static std::vector<std::uint8_t> BlockPacket(const UserProgram& program, std::size_t index);

private:
    // Writes `text` into the owner's log: at once on the owner's thread, posted otherwise.
    void Log(const std::string& text);
    void SendWorker();
    void ReceiveWorker();
    bool SendAll(const std::vector<std::uint8_t>& frame);
    void HandleReply(const std::vector<std::uint8_t>& payload);
    void Post(int event, int flag);
    void PostError(int code);
    // Waits on the clock up to `ms`, or until `done` holds.
    void WaitFor(int ms, const std::function<bool()>& done);

    LinkMessageQueue& owner_;
    UserProgram& program_;
    LogFunction log_;
    const std::thread::id ownerThread_;
    std::shared_ptr<DeviceBus> bus_;
    DeviceClock& clock_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> senderIdle_{true};
    std::atomic<bool> allSent_{false};
    std::atomic<bool> replyReceived_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> acknowledged_{false};
    std::atomic<bool> cancel_{false};
    // Stopped with cancel_, for the bus's RFCOMM connect; the owner's thread replaces it when it
    // clears the request (no connect runs then).
    std::stop_source connectStop_;
    std::atomic<bool> linkLost_{false};

    // The send lock: the frame waiting, its attempts and its serial number.
    std::mutex sendMutex_;
    std::vector<std::uint8_t> frame_;
    int attemptsLeft_ = 0;
    bool answerExpected_ = true;
    std::atomic<std::uint64_t> frameSerial_{0};

    // The receive lock: the decoder and the replies it completes.
    std::mutex receiveMutex_;
    BlockFrameDecoder decoder_;

    std::mutex verifyMutex_;
    std::vector<std::uint8_t> verifyBuffer_;

    std::thread sendWorker_;
    std::thread receiveWorker_;
};
