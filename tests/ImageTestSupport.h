/*
 * Lets tests check which failure an action raises and compare the blocks of UserProgram images.
 * The failure helpers catch CorvaneException; another exception passes through to the test runner.
 * BlockShape gives a block's position a comparison and a printed form, so that a mismatch between
 * lists shows readable addresses. Content pairs it with the bytes for a full comparison.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

// Runs `action` and checks that it raises failure `code` from `function` (any
// function when empty).
template <class Action>
void ExpectFailure(int code, const std::string& function, Action&& action)
{
    try {
        action();
        // Reached only when the action returned normally; it marks the test as failed but does not
        // end it.
        ADD_FAILURE() << "expected failure " << code << " from " << function;
    } catch (const CorvaneException& failure) {
        EXPECT_EQ(failure.code, code) << failure.functionName;
        EXPECT_EQ(failure.message, GetFailureText(code));
        if (!function.empty()) {
            EXPECT_EQ(failure.functionName, function);
        }
    }
}

// The failure `action` raises; a failure of the test (and code 0) when it raises none.
template <class Action>
CorvaneException FailureOf(Action&& action)
{
    try {
        action();
    } catch (const CorvaneException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    // Gives the caller something to go on with; the test has already been marked as failed.
    return CorvaneException(0, "", "", 0);
}

// What --verify says of `image` on `board`: nothing when the chip reads back equal, else the
// detail of failure 20.
template <class Board, class Host>
std::string VerifyDetail(Board& board, UserProgram& image, Host& host)
{
    try {
        board.VerifyChip(&image, &host);
    } catch (const CorvaneException& failure) {
        // Another code fails the test, yet its detail is still returned.
        EXPECT_EQ(failure.code, 20) << failure.functionName;
        return failure.detail;
    }
    return {};
}

struct BlockShape {
    uint32_t start;
    int32_t length;
    bool operator==(const BlockShape&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const BlockShape& shape)
{
    // std::dec puts the stream back to decimal, or the length would come out in hex too. A block
    // of 256 bytes at 0x800 prints as {0x800, 256}.
    return out << "{0x" << std::hex << shape.start << std::dec << ", " << shape.length << "}";
}

inline std::vector<BlockShape> Shapes(const UserProgram& image)
{
    std::vector<BlockShape> shapes;
    for (const auto& block : image.Blocks()) {
        shapes.push_back({block->start, block->length});
    }
    return shapes;
}

inline std::vector<uint8_t> Bytes(const UserProgram& image, uint32_t address, size_t count)
{
    std::vector<uint8_t> bytes(count);
    image.ReadBytes(address, bytes.data(), count);
    return bytes;
}

// Every block's position and bytes, for comparing whole images.
inline std::vector<std::pair<BlockShape, std::vector<uint8_t>>> Content(const UserProgram& image)
{
    std::vector<std::pair<BlockShape, std::vector<uint8_t>>> content;
    for (const auto& block : image.Blocks()) {
        content.push_back({{block->start, block->length},
                           std::vector<uint8_t>(block->data(), block->data() + block->length)});
    }
    return content;
}

// Comparing neighbours is enough: with lengths of at least 1 and each start at or past the end
// before it, blocks further apart cannot overlap either. Touching blocks pass, as end() is the
// first address after a block: one at 0x100 with length 256 ends at 0x200, where the next may
// start.
inline ::testing::AssertionResult SortedAndDisjoint(const UserProgram& image)
{
    const auto& blocks = image.Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i]->length < 1) {
            return ::testing::AssertionFailure() << "block " << i << " has a bad size";
        }
        if (i > 0 && blocks[i]->start < blocks[i - 1]->end()) {
            return ::testing::AssertionFailure()
                   << "block " << i << " at 0x" << std::hex << blocks[i]->start
                   << " overlaps or precedes its neighbour";
        }
    }
    return ::testing::AssertionSuccess();
}
