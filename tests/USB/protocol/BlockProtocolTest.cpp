/*
 * Checks the layers of the block protocol: the checksum, the framing with escapes, the decoder
 * that takes one byte at a time, and the binary form of hex records. Frames are built and then fed
 * to the decoder, so both directions have to agree on the special bytes and on the order of the
 * CRC bytes. The decoder keeps its state and its count of damaged frames between frames, and the
 * expected counts therefore add up within a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "USB/protocol/BlockFrame.h"
#include "USB/protocol/BlockFrameDecoder.h"
#include "USB/protocol/Crc16Xmodem.h"
#include "USB/protocol/HexRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Crc16XmodemTest, CheckValueAndKnownValues)
{
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16Xmodem::Compute(Bytes(digits.begin(), digits.end())), 0x31C3);
    // The register starts at 0, so an empty message gives 0. For the same reason the single byte
    // 0x01 gives the polynomial 0x1021 itself.
    EXPECT_EQ(Crc16Xmodem::Compute({}), 0x0000);
    EXPECT_EQ(Crc16Xmodem::Compute(Bytes{0x05}), 0x50A5);
    EXPECT_EQ(Crc16Xmodem::Compute(Bytes{0x01}), 0x1021);
}

TEST(Crc16XmodemTest, AgreesWithTheBitwiseDefinition)
{
    // Bit by bit, as the polynomial defines it, over every single byte and a longer message.
    const auto bitwise = [](const Bytes& bytes) {
        std::uint16_t crc = 0;
        for (const std::uint8_t byte : bytes) {
            // The byte enters at the top of the register, because this CRC takes the highest bit
            // first.
            crc ^= static_cast<std::uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit) {
                // The shift is done in int, and the cast drops the bit that leaves the 16-bit
                // register. The polynomial is applied only when that bit was set.
                crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
            }
        }
        return crc;
    };
    Bytes message;
    for (int value = 0; value < 256; ++value) {
        const Bytes one{static_cast<std::uint8_t>(value)};
        ASSERT_EQ(Crc16Xmodem::Compute(one), bitwise(one)) << value;
        // 31 is odd, so the 256 products are distinct modulo 256 and the message holds each byte
        // value once, in mixed order.
        message.push_back(static_cast<std::uint8_t>(value * 31 + 7));
    }
    EXPECT_EQ(Crc16Xmodem::Compute(message), bitwise(message));
}

struct FrameCase {
    const char* what;
    Bytes payload;
    Bytes frame;
};

TEST(BlockFrameTest, FramesOfTheCommands)
{
    // A frame is 0x01, the payload, the CRC with its low byte first, and 0x04. For "execute" the
    // CRC 0x50A5 goes out as A5 50. A 0x01, 0x04 or 0x10 between the two marks gets 0x10 in front
    // of it, as with the CRC 0x101E of the name command: 1E 10 10.
    const std::vector<FrameCase> cases = {
        {"execute", {0x05}, {0x01, 0x05, 0xA5, 0x50, 0x04}},
        {"erase", {0x02}, {0x01, 0x02, 0x42, 0x20, 0x04}},
        // The payload byte 0x01 and the CRC high byte 0x10 are escaped.
        {"hold", {0x01}, {0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}},
        {"name AB", {0x07, 'A', 'B', 0x00}, {0x01, 0x07, 0x41, 0x42, 0x00, 0x1E, 0x10, 0x10, 0x04}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlockFrame::Build(c.payload), c.frame) << c.what;
    }
}

TEST(BlockFrameDecoderTest, RestoresEveryPayloadAFrameCarries)
{
    // Every byte value, the three special ones included, and CRCs that need escaping.
    std::vector<Bytes> payloads = {{0x01}, {0x04}, {0x10}, {0x10, 0x10, 0x01, 0x04}};
    Bytes all;
    for (int value = 0; value < 256; ++value) {
        all.push_back(static_cast<std::uint8_t>(value));
    }
    payloads.push_back(all);
    // One decoder serves all the payloads, so it must be ready for a new frame as soon as one has
    // ended.
    BlockFrameDecoder decoder;
    for (const Bytes& payload : payloads) {
        int frames = 0;
        for (const std::uint8_t byte : BlockFrame::Build(payload)) {
            // True comes only with the byte that completes a good frame, and the payload is read
            // at that moment, before more bytes are fed.
            if (decoder.Feed(byte)) {
                ++frames;
                EXPECT_EQ(decoder.Payload(), payload);
            }
        }
        EXPECT_EQ(frames, 1);
    }
    EXPECT_EQ(decoder.DamagedFrames(), 0);
}

TEST(BlockFrameDecoderTest, DropsDamagedFramesAndIgnoresBytesOutsideFrames)
{
    const auto feed = [](BlockFrameDecoder& decoder, const Bytes& bytes) {
        std::vector<Bytes> good;
        for (const std::uint8_t byte : bytes) {
            if (decoder.Feed(byte)) {
                good.push_back(decoder.Payload());
            }
        }
        return good;
    };
    BlockFrameDecoder decoder;
    Bytes corrupt = BlockFrame::Build(Bytes{0x03, 0x22, 0x33});
    // Turns the payload byte 0x22 into 0x62. Neither is a special byte, so the frame keeps its
    // shape and only the CRC can expose the change.
    corrupt[2] ^= 0x40;
    EXPECT_TRUE(feed(decoder, corrupt).empty());
    EXPECT_EQ(decoder.DamagedFrames(), 1);

    // Filler before a frame, a frame cut short by a new start, a frame too short to hold a CRC.
    Bytes stream = {0xFF, 0x00, 0x42};
    // The start byte of the good frame cuts this one short, which makes the second damaged frame.
    // The third is 01 A5 04 further down, with one byte where a CRC needs two. Filler outside
    // frames is not counted.
    stream.insert(stream.end(), {0x01, 0x05, 0xA5});
    const Bytes good = BlockFrame::Build(Bytes{0x02});
    stream.insert(stream.end(), good.begin(), good.end());
    stream.insert(stream.end(), {0x01, 0xA5, 0x04, 0xFF});
    EXPECT_EQ(feed(decoder, stream), std::vector<Bytes>{Bytes{0x02}});
    EXPECT_EQ(decoder.DamagedFrames(), 3);

    // A frame longer than the limit is dropped, and the next one is read again.
    Bytes huge = BlockFrame::Build(Bytes(BlockFrameDecoder::kMaxFrame, 0x33));
    huge.insert(huge.end(), good.begin(), good.end());
    EXPECT_EQ(feed(decoder, huge), std::vector<Bytes>{Bytes{0x02}});
    EXPECT_EQ(decoder.DamagedFrames(), 4);
}

TEST(HexRecordTest, RecordsInBinaryForm)
{
    Bytes out;
    HexRecord::AppendExtendedAddress(out, 0x0001);
    // Layout: data length, address with the high byte first, type, data, checksum. The checksum
    // brings the sum of the bytes to 0 modulo 0x100: 02 + 04 + 01 = 07, so it is F9.
    EXPECT_EQ(out, (Bytes{0x02, 0x00, 0x00, 0x04, 0x00, 0x01, 0xF9}));
    out.clear();
    HexRecord::Append(out, HexRecord::kEndOfFile, 0);
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x00, 0x01, 0xFF}));
    out.clear();
    HexRecord::Append(out, HexRecord::kData, 0x1234, Bytes{0xAB, 0xCD});
    EXPECT_EQ(out, (Bytes{0x02, 0x12, 0x34, 0x00, 0xAB, 0xCD, 0x40}));
    // A record whose bytes add up to a multiple of 0x100 carries checksum 00.
    out.clear();
    HexRecord::Append(out, HexRecord::kData, 0x00FF, Bytes{0x00});
    EXPECT_EQ(out.back(), 0x00);
}

TEST(HexRecordTest, ParseAcceptsOnlyWholeRecordsWithTheirChecksum)
{
    Bytes record;
    HexRecord::Append(record, HexRecord::kData, 0xF0F0, Bytes{1, 2, 3, 4});
    const auto parsed = HexRecord::Parse(record);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, HexRecord::kData);
    EXPECT_EQ(parsed->address, 0xF0F0);
    EXPECT_EQ(parsed->data, (Bytes{1, 2, 3, 4}));

    Bytes badChecksum = record;
    badChecksum.back() ^= 1;
    // The added zero leaves the byte sum correct, so only the comparison with the length byte can
    // refuse this record. In the same way {0, 0, 0} sums to 0 but is shorter than the five bytes
    // of an empty record.
    Bytes longer = record;
    longer.push_back(0);
    const Bytes shorter(record.begin(), record.end() - 1);
    for (const Bytes& bad : {badChecksum, longer, shorter, Bytes{}, Bytes{0, 0, 0}}) {
        EXPECT_FALSE(HexRecord::Parse(bad));
    }
}

}  // namespace
