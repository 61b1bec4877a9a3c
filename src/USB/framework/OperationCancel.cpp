#include "USB/framework/OperationCancel.h"

namespace {

// Initialised before anything runs, so a signal handler may reach it at any time.
constinit OperationCancel process;

}  // namespace

void OperationCancel::Request(CancelReason reason) noexcept
{
    int none = 0;
    reason_.compare_exchange_strong(none, static_cast<int>(reason), std::memory_order_acq_rel);
}

OperationCancel& OperationCancel::Process() noexcept
{
    return process;
}
