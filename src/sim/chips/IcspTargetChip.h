#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/bus/SimulatedMemory.h"

// A chip in a programmer board's socket as the board's pins see it: the target supply, the
// programming voltage on MCLR, and ICSP transfers. The chip is in programming mode while it is
// powered and MCLR holds a programming voltage within its limits. Times are the board's clock
// in microseconds. Whatever real silicon would not do (a command outside programming mode or
// while it is still busy, a write to a protected area, a wrong voltage) is refused through the
// callback given at construction.
class IcspTargetChip {
public:
    using RefuseFunction = std::function<void(const std::string&)>;

    IcspTargetChip(std::string name, double vppMin, bool codeProtected, RefuseFunction refuse);
    virtual ~IcspTargetChip() = default;
    IcspTargetChip(const IcspTargetChip&) = delete;
    IcspTargetChip& operator=(const IcspTargetChip&) = delete;

    const std::string& Name() const { return name_; }
    bool Powered() const { return powered_; }
    bool InProgrammingMode() const { return programming_; }
    bool CodeProtected() const { return protected_; }

    void SetPower(bool on, std::int64_t nowUs);
    // MCLR to the programming voltage `volts` (on) or back to its normal level (off).
    void SetProgrammingVoltage(bool on, double volts, std::int64_t nowUs);

    // One ICSP transfer (a ProgrammerBoard::TransferKind of the chip); gives the bits the chip sent (all ones where it drives nothing).
    std::uint16_t Transfer(int kind, int code, std::uint16_t operand, std::int64_t nowUs);
    // PGC held high for `highUs`, then low for `lowUs`: the pulse that programs what a PIC18
    // command has started.
    void ProgrammingPulse(std::int64_t highUs, std::int64_t lowUs, std::int64_t nowUs);

    virtual std::vector<SimulatedMemory*> Memories() = 0;

    static constexpr double kMaxProgrammingVolts = 13.5;

protected:
    // Programming mode begins: addresses and latches start afresh.
    virtual void OnEnterProgramming() = 0;
    virtual std::uint16_t OnTransfer(int kind, int code, std::uint16_t operand) = 0;
    virtual void OnPulse(std::int64_t highUs, std::int64_t lowUs);

    void Refuse(const std::string& reason) const { refuse_(name_ + ": " + reason); }
    std::int64_t Now() const { return nowUs_; }
    // The chip erases or programs for `us`; commands before then are refused.
    void BusyFor(std::int64_t us, std::string what);
    void SetProtected(bool on) { protected_ = on; }

private:
    bool Available(std::int64_t nowUs, const char* action);

    std::string name_;
    double vppMin_;
    bool protected_;
    RefuseFunction refuse_;
    bool powered_ = false;
    bool vppOn_ = false;
    bool programming_ = false;
    std::int64_t nowUs_ = 0;
    std::int64_t busyUntilUs_ = 0;
    std::string busyWhat_;
};
