/*
 * Fetches the image's bytes for the address range and compares them with the board's bytes one by
 * one. The first difference in a kept bit ends the comparison with failure 20, so a normal return
 * means that the whole range matched.
 */
#include "USB/framework/ReadBackCheck.h"

#include <vector>

#include "Files/HexText.h"
#include "USB/framework/CorvaneException.h"
#include "UserProgram.h"

void CheckReadBack(const UserProgram& image, std::uint64_t imageAddress, const std::uint8_t* read,
                   std::size_t length, const char* function, const KeptBits& kept)
{
    std::vector<std::uint8_t> expected(length);
    image.ReadBytes(static_cast<std::uint32_t>(imageAddress), expected.data(), length);
    for (std::size_t i = 0; i < length; ++i) {
        // With a mask of 0x3F, 0xFF read and 0x3F written count as equal.
        const std::uint8_t mask = kept ? kept(imageAddress + i) : std::uint8_t{0xFF};
        if ((expected[i] & mask) != (read[i] & mask)) {
            CORVANE_FAIL_DETAIL(20, function,
                                "verify: " + HexText::Number(imageAddress + i) + " reads " +
                                    HexText::Number(read[i]) + ", written " +
                                    HexText::Number(expected[i]));
        }
    }
}
