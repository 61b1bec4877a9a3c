/*
 * Tells passing open failures from lasting ones; Busy and Failed end the retries.
 */
#include "platform/SettleRetry.h"

bool SettleRetry::IsWorthRetrying(OpenStatus status)
{
    return status == OpenStatus::PermissionDenied || status == OpenStatus::NotFound;
}
