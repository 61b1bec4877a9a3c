/*
 * Sends a program to a robot over an RFCOMM stream, one framed packet at a time. SendPacket fills
 * a single slot and wakes the send worker, which repeats the frame until the receive worker flags
 * a reply, a newer frame replaces it or its attempts run out. Once SendNextBlock has started a
 * transfer, the receive worker keeps it going: unless cancelled, HandleReply answers a ready reply
 * with another block, the end packet or the verify packet. Connect must come first, since it opens
 * the stream and starts both workers, and the stream has to outlive them.
 */
#include "Bluetooth/BTVettle.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "ApplicationProfile.h"
#include "Bluetooth/LinkMessageQueue.h"
#include "USB/drivers/BlockBootloaderDriver.h"
#include "USB/framework/DeviceBus.h"
#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/Crc16Xmodem.h"
#include "USB/protocol/HexRecord.h"
#include "UserProgram.h"

namespace {

constexpr const char* kSavedIdSection = "Bluetooth\\PV_UIDs";
constexpr char kConnectedStatus[] = "PV Connected";
constexpr int kStreamTimeoutMs = 2000;

void AppendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

BTVettle::BTVettle(LinkMessageQueue& owner, UserProgram& program, LogFunction log)
    : owner_(owner),
      program_(program),
      log_(std::move(log)),
      ownerThread_(std::this_thread::get_id()),
      bus_(CurrentDeviceBusOwner()),
      clock_(bus_->Clock())
{
}

BTVettle::~BTVettle()
{
    // Closed first, as Disconnect does: a receive under way ends at once.
    if (stream_) {
        stream_->Close();
    }
    StopWorkers();
    stream_.reset();
}

std::vector<BTDeviceEntry> BTVettle::FindDevices()
{
    std::vector<BTDeviceEntry> entries = BTDevice::FindDevices();
    for (BTDeviceEntry& entry : entries) {
        entry.savedId = CurrentProfile().GetInt32(kSavedIdSection, entry.addressText, 0);
    }
    return entries;
}

void BTVettle::Log(const std::string& text)
{
    if (std::this_thread::get_id() == ownerThread_) {
        log_(text);
        return;
    }
    // An operation run on another thread (BTLinkSequence): the owner writes the line in turn.
    LinkMessage message;
    message.kind = LinkMessage::Kind::LogText;
    message.text = text;
    owner_.Post(std::move(message));
}

void BTVettle::WaitFor(int ms, const std::function<bool()>& done)
{
    // The deadline is fixed once, so an early return of WaitUntil does not lengthen the wait; the
    // loop just checks again. With an empty `done` this is a plain pause.
    const std::int64_t deadline = clock_.NowMs() + ms;
    while (!(done && done()) && clock_.NowMs() < deadline) {
        clock_.WaitUntil(deadline, done);
    }
}

// --- connection --------------------------------------------------------------------------

bool BTVettle::Connect(std::uint32_t addressLow, std::uint32_t addressHigh)
{
    Log("Connecting...\r\n");
    if (!stream_) {
        const std::uint64_t address = (std::uint64_t{addressHigh} << 32) | addressLow;
        OpenResult<RfcommStream> result = bus_->ConnectRfcomm(address, connectStop_.get_token());
        if (!result) {
            // A cancelled connect says nothing: the owner reports the cancel.
            if (!cancel_) {
                Log((result.detail.empty()
                         ? std::string("Cannot connect to ") + AddressText(address)
                         : result.detail) +
                    "\r\n");
            }
            return false;
        }
        stream_ = KeepWithBus(bus_, std::move(result.handle));
    }
    if (!sendWorker_.joinable() && !receiveWorker_.joinable()) {
        // Values left by an earlier connection would end the workers at once (stop_) or keep a new
        // error from the owner (linkLost_), so they are reset before the threads start.
        stop_ = false;
        linkLost_ = false;
        connected_ = false;
        {
            std::lock_guard lock(receiveMutex_);
            decoder_.Reset();
        }
        // One call for each worker, made before the threads exist; each worker then holds a
        // ClockThread while it runs.
        clock_.AddThread();
        clock_.AddThread();
        sendWorker_ = std::thread(&BTVettle::SendWorker, this);
        receiveWorker_ = std::thread(&BTVettle::ReceiveWorker, this);
    }
    return true;
}

bool BTVettle::Disconnect()
{
    Log("Disconnecting.\r\n");
    if (!stream_) {
        StopWorkers();
        Log("Error while disconnecting.\r\n");
        return false;
    }
    stream_->Close();
    StopWorkers();
    stream_.reset();
    Log("Disconnected.\r\n");
    return true;
}

void BTVettle::StopWorkers()
{
    stop_ = true;
    clock_.Wake();
    if (sendWorker_.joinable()) {
        sendWorker_.join();
    }
    if (receiveWorker_.joinable()) {
        receiveWorker_.join();
    }
    // With both workers gone, a leftover frame is dropped, so the next connection's send worker
    // does not send it.
    std::lock_guard lock(sendMutex_);
    frame_.clear();
    senderIdle_ = true;
}

void BTVettle::SetCancel()
{
    // Set before the stop request: Connect reads cancel_ when its connect fails, and could
    // otherwise log a cancelled connect as an error.
    cancel_ = true;
    connectStop_.request_stop();  // a connect under way ends now
    clock_.Wake();                // a wait that looks at the request ends now
}

void BTVettle::ClearCancel()
{
    cancel_ = false;
    // A stop request cannot be taken back, so a fresh source replaces the used one.
    connectStop_ = {};
}

int BTVettle::LogSystemError(int code)
{
    if (code == 0 && stream_) {
        code = stream_->LastError();
    }
    if (code == 0) {
        code = ETIMEDOUT;  // nothing failed on the stream: the robot did not answer in time
    }
    const std::string text =
        stream_ ? stream_->ErrorText(code) : std::generic_category().message(code);
    Log(text + "\r\n");
    return code;
}

// --- packets -----------------------------------------------------------------------------

void BTVettle::SendPacket(std::span<const std::uint8_t> payload, int attempts,
                          bool answerExpected)
{
    std::vector<std::uint8_t> frame = BlockFrame::Build(payload);
    {
        std::lock_guard lock(sendMutex_);
        frame_ = std::move(frame);
        attemptsLeft_ = std::max(attempts, 1);
        answerExpected_ = answerExpected;
        // There is one slot and no queue: a new frame replaces one still being sent. The higher
        // serial tells the send worker, even in the middle of its wait, that its copy is out of
        // date.
        ++frameSerial_;
        senderIdle_ = false;
    }
    clock_.Wake();
}

bool BTVettle::SendAll(const std::vector<std::uint8_t>& frame)
{
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const TransferResult result =
            stream_->Send(frame.data() + sent, frame.size() - sent, kStreamTimeoutMs);
        if (!result.ok()) {
            return false;
        }
        sent += result.transferred;
    }
    return true;
}

void BTVettle::SendWorker()
{
    ClockThread joined(clock_);
    while (!stop_) {
        std::vector<std::uint8_t> frame;
        int attempts = 0;
        bool answerExpected = true;
        std::uint64_t serial = 0;
        {
            // The frame is copied so that the slow sending and waiting run without the lock, and
            // SendPacket can replace it meanwhile.
            std::lock_guard lock(sendMutex_);
            if (!senderIdle_) {
                frame = frame_;
                attempts = attemptsLeft_;
                answerExpected = answerExpected_;
                serial = frameSerial_;
            }
        }
        if (!frame.empty()) {
            // Cleared before the first attempt, so that a reply to an earlier frame does not
            // settle this one.
            replyReceived_ = false;
            const auto settled = [this, serial] {
                return replyReceived_.load() || stop_.load() || frameSerial_.load() != serial;
            };
            do {
                if (!SendAll(frame)) {
                    // A failed send ends the attempts. If ETIMEDOUT is posted below as well,
                    // linkLost_ swallows it, so the owner keeps the stream's own error.
                    PostError(stream_->LastError());
                    WaitFor(kReplyWaitMs, [this] { return stop_.load(); });
                    break;
                }
                WaitFor(kReplyWaitMs, settled);
                --attempts;
            } while (!settled() && attempts > 0);
            if (answerExpected && !settled()) {
                // The robot let every attempt go unanswered: the transfer cannot go on.
                PostError(ETIMEDOUT);
            }
            // Handling the reply may already have queued the next frame. The sender turns idle
            // only if its own frame is still the latest; otherwise the next round picks up the new
            // one.
            std::lock_guard lock(sendMutex_);
            if (frameSerial_ == serial) {
                senderIdle_ = true;
            }
        }
        WaitFor(kWorkerPollMs, [this] { return stop_.load() || !senderIdle_.load(); });
    }
}

void BTVettle::ReceiveWorker()
{
    ClockThread joined(clock_);
    std::vector<std::uint8_t> buffer(BlockFrameDecoder::kMaxFrame);
    while (!stop_) {
        const TransferResult result =
            stream_->Receive(buffer.data(), buffer.size(), kReceiveSliceMs);
        if (result.ok() && result.transferred > 0) {
            std::lock_guard lock(receiveMutex_);
            for (std::size_t i = 0; i < result.transferred; ++i) {
                if (decoder_.Feed(buffer[i])) {
                    replyReceived_ = true;
                    clock_.Wake();
                    HandleReply(decoder_.Payload());
                    // The rest of the chunk is dropped: a second reply that came with this one
                    // answers a packet sent again (its first answer was late), and handling it
                    // would send the next packet in place of the one just queued.
                    break;
                }
            }
        } else if (result.status == TransferStatus::Gone ||
                   result.status == TransferStatus::Failed) {
            // The robot went away (or the stream broke): the owner hears it once and ends.
            if (!stop_) {
                // A stream that ended without an error code is reported as ECONNRESET, because
                // LogSystemError could describe 0 as a timeout.
                const int code = stream_->LastError();
                PostError(code != 0 ? code : ECONNRESET);
            }
            // A broken stream may fail at once on each call; this wait keeps the loop from
            // spinning until the workers are stopped.
            WaitFor(kReceiveSliceMs, [this] { return stop_.load(); });
            continue;
        }
        WaitFor(kWorkerPollMs, [this] { return stop_.load(); });
    }
}

// Runs on the receive worker with receiveMutex_ held, so replies are handled one after another,
// the pause before verification included. An unknown code changes nothing here, though
// ReceiveWorker has already counted it as an answer to the current frame.
void BTVettle::HandleReply(const std::vector<std::uint8_t>& payload)
{
    switch (payload[0]) {
        case kAcknowledge:
            acknowledged_ = true;
            break;
        case kErased:
            Post(kErased, 0);
            break;
        case kReady:
            // During a transfer the cancel takes effect here: the block already sent is finished,
            // then no further packet is queued and the owner hears (0, 0).
            if (cancel_) {
                Post(0, 0);
            } else if (allSent_) {
                Post(kReady, 1);
                WaitFor(kVerifyPauseMs, [this] { return stop_.load(); });
                const VerifyInfo info = BuildVerifyInfo();
                std::vector<std::uint8_t> packet{kVerify};
                AppendLittleEndian(packet, info.startWordAddress, 4);
                AppendLittleEndian(packet, info.length, 4);
                AppendLittleEndian(packet, info.crc, 2);
                SendPacket(packet, 3);
            } else {
                Post(kReady, 0);
                SendNextBlock(false);
            }
            break;
        case kVerifyResult:
            if (payload.size() >= 3) {
                const auto robotCrc = static_cast<std::uint16_t>(payload[1] | (payload[2] << 8));
                // The local CRC is computed again from the program, so the program must stay
                // unchanged between the verify packet and this reply.
                Post(kVerifyResult, BuildVerifyInfo().crc == robotCrc ? 1 : 0);
            }
            break;
        case kLaunched:
            Post(kLaunched, 0);
            break;
        case kStatus: {
            const std::string text(payload.begin() + 1, payload.end());
            if (text.starts_with(kConnectedStatus)) {
                connected_ = true;
            }
            break;
        }
        default:
            break;
    }
}

void BTVettle::Post(int event, int flag)
{
    LinkMessage message;
    message.kind = LinkMessage::Kind::LinkEvent;
    message.event = event;
    message.flag = flag;
    owner_.Post(std::move(message));
}

void BTVettle::PostError(int code)
{
    // Both workers can meet the same break. The atomic exchange lets one of them through, and
    // linkLost_ stays set until Connect starts new workers, so a connection yields at most one
    // LinkError.
    if (linkLost_.exchange(true)) {
        return;  // the owner has heard that the link is broken
    }
    LinkMessage message;
    message.kind = LinkMessage::Kind::LinkError;
    message.code = code;
    owner_.Post(std::move(message));
}

// --- the protocol ------------------------------------------------------------------------

bool BTVettle::EnterBootloader()
{
    acknowledged_ = false;
    SendPacket(kWake, 3, false);
    WaitFor(kEnterPauseMs, [this] { return cancel_.load(); });
    // The entry command waits for the wake packet to be done: answered, or sent its attempts
    // (a wake lost on the way goes out again).
    const auto waking = [this] {
        return !senderIdle_ && !stop_ && !cancel_ && !linkLost_ && sendWorker_.joinable();
    };
    // The entry command would replace a wake frame still in the slot. The other conditions of
    // `waking` end the wait on a stop, a cancel or a lost link, or when no worker exists to set
    // senderIdle_.
    while (waking()) {
        WaitFor(kWorkerPollMs, [&waking] { return !waking(); });
    }
    const std::uint8_t enter[] = {kEnter};
    // 300 attempts of 500 ms last longer than the 300 polls of 100 ms below, so the loop's limit
    // of 30 s decides and the sender does not report a timeout first.
    SendPacket(enter, 300);
    bool hinted = false;
    for (int poll = 1; poll <= kEnterPolls; ++poll) {
        WaitFor(kEnterPollMs, [this] { return acknowledged_.load() || cancel_.load(); });
        if (acknowledged_) {
            Log("Connection established.\r\n");
            return true;
        }
        if (cancel_) {
            return false;
        }
        if (poll > kResetHintPolls && !hinted) {
            Log("(Press the reset button)\r\n");
            hinted = true;
        }
        if (linkLost_) {
            return false;
        }
    }
    return false;
}

bool BTVettle::EraseDevice()
{
    Log("Erasing...\r\n");
    const std::uint8_t erase[] = {kErase};
    // A long erase may outlast the attempts; the blocks that follow tell whether it took.
    SendPacket(erase, 3, false);
    const bool workers = sendWorker_.joinable();
    while (workers && !senderIdle_ && !stop_) {
        WaitFor(kWorkerPollMs, [this] { return senderIdle_.load() || stop_.load(); });
    }
    // True when a reply was decoded after the sender took up the erase frame; the return value
    // does not depend on it.
    if (replyReceived_) {
        Log("Device erased!\r\n");
    }
    return true;
}

std::vector<std::uint8_t> BTVettle::BlockPacket(const UserProgram& program, std::size_t index)
{
    const ProgramBlock& block = *program.Blocks()[index];
    std::uint8_t data[kBlockBytes];
    program.ReadBytes(block.start, data, kBlockBytes);
    for (std::size_t i = 0; i < kBlockBytes; ++i) {
        // Judged by the address and not by the index, so it also holds for a block that starts off
        // a multiple of 4. From 0x1000, the bytes at 0x1003, 0x1007 and so on are cleared.
        if ((block.start + i) % 4 == 3) {
            data[i] = 0;
        }
    }
    std::vector<std::uint8_t> packet{kBlock};
    // The data records carry only the low 16 address bits, so the upper ones go ahead once: a
    // block at 0x12300 sends 0x0001, then records at 0x2300, 0x2310 and on to 0x23F0.
    HexRecord::AppendExtendedAddress(packet, static_cast<std::uint16_t>(block.start >> 16));
    for (int offset = 0; offset < kBlockBytes; offset += kRecordBytes) {
        HexRecord::Append(packet, HexRecord::kData,
                          static_cast<std::uint16_t>(block.start + offset),
                          std::span<const std::uint8_t>(data + offset, kRecordBytes));
    }
    return packet;
}

int BTVettle::SendNextBlock(bool start)
{
    if (start) {
        ClearCancel();
        program_.transferCounter = 0;
        Log("Sending file...\r\n");
        for (const std::string& warning : BlockBootloaderDriver::OutsideFlash(program_)) {
            Log(warning + "\r\n");
        }
    }
    allSent_ = false;
    auto index = static_cast<std::size_t>(std::max(program_.transferCounter, 0));
    for (; index < program_.Blocks().size(); ++index) {
        // The counter keeps the position between calls, and skipped blocks also count and step the
        // progress. With three blocks, the second past the flash end, successive calls return 0, 2
        // and -1.
        ++program_.transferCounter;
        LinkMessage step;
        step.kind = LinkMessage::Kind::ProgressStep;
        owner_.Post(std::move(step));
        // A block past the program memory is not sent (it was listed at the start).
        if (program_.Blocks()[index]->start < BlockBootloaderDriver::kFlashEnd) {
            SendPacket(BlockPacket(program_, index), 5);
            return static_cast<int>(index);
        }
    }
    // The end packet uses the block command with an end-of-file record. allSent_ then makes
    // HandleReply take a ready reply as the cue for verification, not for another block.
    std::vector<std::uint8_t> packet{kBlock};
    HexRecord::Append(packet, HexRecord::kEndOfFile, 0);
    SendPacket(packet, 3);
    allSent_ = true;
    return -1;
}

BTVettle::VerifyInfo BTVettle::BuildVerifyInfo()
{
    std::lock_guard lock(verifyMutex_);
    verifyBuffer_.resize(kVerifyBufferSize);
    // Bytes that no block covers enter the CRC as erased memory: 0xFF, with 0 in every fourth
    // byte.
    for (std::size_t i = 0; i < verifyBuffer_.size(); ++i) {
        verifyBuffer_[i] = (i % 4 == 3) ? 0x00 : 0xFF;
    }
    std::uint64_t lowest = UINT64_MAX;
    std::uint64_t highest = 0;
    std::uint8_t data[kBlockBytes];
    for (std::size_t index = 0; index < program_.Blocks().size(); ++index) {
        const std::uint32_t start = program_.Blocks()[index]->start;
        program_.ReadBytes(start, data, kBlockBytes);
        for (std::uint64_t i = 0; i < kBlockBytes; ++i) {
            const std::uint64_t address = std::uint64_t{start} + i;
            // Data past the flash end stays out because SendNextBlock does not send such blocks;
            // the size test also guards the write below.
            if (address > kVerifyTop || address >= verifyBuffer_.size() ||
                address >= BlockBootloaderDriver::kFlashEnd) {
                continue;
            }
            // The robot holds every phantom byte as 0, as it was sent.
            verifyBuffer_[address] = address % 4 == 3 ? 0 : data[i];
            lowest = std::min(lowest, address);
            highest = std::max(highest, address + 1);
        }
    }
    VerifyInfo info;
    if (lowest == UINT64_MAX) {
        return info;
    }
    const std::uint64_t low = lowest & ~std::uint64_t{3};
    // `highest` is one past the last byte, so a single block at 0x1000 gives 0x1100 - 0x1000 =
    // 0x100 bytes. The cap keeps the range inside the buffer.
    const std::uint64_t length =
        std::min<std::uint64_t>(highest - low + (highest % 4), verifyBuffer_.size() - low);
    // Two byte addresses make one word address: 0x1000 is sent as 0x800.
    info.startWordAddress = static_cast<std::uint32_t>(low / 2);
    info.length = static_cast<std::uint32_t>(length);
    info.crc = Crc16Xmodem::Compute(std::span(verifyBuffer_).subspan(low, length));
    return info;
}
