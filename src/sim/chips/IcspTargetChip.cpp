/*
 * Keeps the supply, programming voltage and busy state common to the simulated ICSP chips, and
 * lets a command through to the derived chip only when that state allows it. Each public call
 * passes in the board's time, which is stored for Now and BusyFor. A derived chip calls BusyFor
 * while it handles a command, and later commands are checked against that deadline. Refusals are
 * reported through the callback; the pin changes themselves still take effect.
 */
#include "sim/chips/IcspTargetChip.h"

#include <cstdio>

namespace {

std::string Volts(double volts)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.1f V", volts);
    return text;
}

}  // namespace

IcspTargetChip::IcspTargetChip(std::string name, double vppMin, bool codeProtected,
                               RefuseFunction refuse)
    : name_(std::move(name)), vppMin_(vppMin), protected_(codeProtected), refuse_(std::move(refuse))
{
}

void IcspTargetChip::SetPower(bool on, std::int64_t nowUs)
{
    nowUs_ = nowUs;
    if (!on && programming_ && nowUs < busyUntilUs_) {
        Refuse("supply switched off while " + busyWhat_);
    }
    powered_ = on;
    // vppOn_ stays as it was, so restoring the supply alone does not bring programming mode back:
    // the programming voltage must go off and on again.
    if (!on) {
        programming_ = false;
    }
}

void IcspTargetChip::SetProgrammingVoltage(bool on, double volts, std::int64_t nowUs)
{
    nowUs_ = nowUs;
    if (!on) {
        if (programming_ && nowUs < busyUntilUs_) {
            Refuse("programming mode left while " + busyWhat_);
        }
        vppOn_ = false;
        programming_ = false;
        return;
    }
    // A repeated "on" changes nothing, so the chip keeps its address and latches, and the new
    // voltage is not looked at.
    if (vppOn_) {
        return;
    }
    // Set before the checks: after a refused entry the voltage still counts as applied, and a new
    // attempt has to switch it off first.
    vppOn_ = true;
    if (!powered_) {
        Refuse("programming voltage applied without the target supply");
        return;
    }
    if (volts < vppMin_ || volts > kMaxProgrammingVolts) {
        Refuse("programming voltage " + Volts(volts) + " outside " + Volts(vppMin_) + " to " +
               Volts(kMaxProgrammingVolts));
        return;
    }
    programming_ = true;
    // Drops a deadline left from an earlier session, which would otherwise block the first
    // commands.
    busyUntilUs_ = 0;
    OnEnterProgramming();
}

bool IcspTargetChip::Available(std::int64_t nowUs, const char* action)
{
    nowUs_ = nowUs;
    if (!programming_) {
        Refuse(std::string(action) + " outside programming mode");
        return false;
    }
    // A command at the deadline itself is accepted. With a deadline of 8000, one at 5000 is
    // refused as 3000 us early.
    if (nowUs < busyUntilUs_) {
        Refuse(std::string(action) + " " + std::to_string(busyUntilUs_ - nowUs) +
               " us before the chip finished " + busyWhat_);
        return false;
    }
    return true;
}

std::uint16_t IcspTargetChip::Transfer(int kind, int code, std::uint16_t operand,
                                       std::int64_t nowUs)
{
    char action[48];
    std::snprintf(action, sizeof action, "transfer kind %d command 0x%02X", kind, code);
    if (!Available(nowUs, action)) {
        return 0xFFFF;
    }
    return OnTransfer(kind, code, operand);
}

void IcspTargetChip::ProgrammingPulse(std::int64_t highUs, std::int64_t lowUs, std::int64_t nowUs)
{
    if (Available(nowUs, "programming pulse")) {
        OnPulse(highUs, lowUs);
    }
}

void IcspTargetChip::OnPulse(std::int64_t, std::int64_t)
{
    Refuse("programming pulse with nothing to program");
}

void IcspTargetChip::BusyFor(std::int64_t us, std::string what)
{
    // Counts from the time of the current command, which Available has stored. A second call
    // replaces the deadline and does not add to it.
    busyUntilUs_ = nowUs_ + us;
    busyWhat_ = std::move(what);
}
