/*
 * Joins up to three pieces into one log line: which job stopped, how far it got and what that
 * leaves on the chip, then the same closing sentence about the board. The phase counts for a write
 * alone, because erasing, verifying and the rest of a write each leave the chip in a different
 * state.
 */
#include "Dialog/StopReportText.h"

#include "Dialog/CCorvanev3Dlg.h"

namespace {

// A stopped board is not started: it waits in its bootloader (or, a programmer board, with
// the target as the last command left it) for the next command.
constexpr const char* kBoardState = " The board was not started; it waits for its next command.";

std::string After(int percent)
{
    // Zero is a known position and gives " after 0 %"; a negative value gives " part-way". The
    // leading space lets the caller append the result straight to a word.
    return percent < 0 ? " part-way" : " after " + std::to_string(percent) + " %";
}

}  // namespace

std::string StopReportText::Build(UnattendedJob job, ProgressPhase phase, int percent)
{
    std::string text;
    switch (job) {
        case UnattendedJob::Write:
            if (phase == ProgressPhase::Erasing) {
                text = "Write stopped while erasing" + After(percent) +
                       ": the chip is partly erased and holds no complete program. Send the "
                       "file again.";
            } else if (phase == ProgressPhase::Verifying) {
                text = "Write stopped while verifying" + After(percent) +
                       ": the program is written but not verified.";
            } else {
                text = "Write stopped" + After(percent) +
                       ": the chip holds only part of the program. Send the file again.";
            }
            break;
        case UnattendedJob::Read:
            text = "Read stopped" + After(percent) +
                   ": the chip is unchanged; what was read is not kept.";
            break;
        case UnattendedJob::Erase:
            text =
                "Erase stopped" + After(percent) + ": the chip is partly erased. Erase it again.";
            break;
    }
    return text + kBoardState;
}
