/*
 * Joins up to three parts into the details text, in a fixed order: the failure's own detail, its
 * report lines and the access hint. An empty detail or hint is left out together with its line
 * break.
 */
#include "Dialog/FailureReportText.h"

#include "USB/framework/CorvaneException.h"
#include "USB/framework/DeviceBus.h"

namespace {

// "USB not open": the board is there but could not be opened.
constexpr int kUsbNotOpen = 17;

}  // namespace

std::string FailureReportText::Details(const CorvaneException& failure)
{
    std::string text;
    if (!failure.detail.empty()) {
        text += failure.detail + "\n";
    }
    text += failure.BuildReportText();
    if (const std::string access = AccessHint(failure); !access.empty()) {
        text += access + "\n";
    }
    return text;
}

std::string FailureReportText::AccessHint(const CorvaneException& failure)
{
    // The bus is asked when the text is built, not when the failure arose.
    return failure.code == kUsbNotOpen ? CurrentDeviceBus().LastAccessProblem() : std::string();
}
