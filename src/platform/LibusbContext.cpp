/*
 * Starts libusb on the first Get() and keeps the outcome, so a failed start is not tried again.
 */
#include "platform/LibusbContext.h"

#include <libusb.h>

LibusbContext::~LibusbContext()
{
    if (context_) {
        libusb_exit(context_);
    }
}

libusb_context* LibusbContext::Get()
{
    if (!started_) {
        started_ = true;
        // Set on the null context before libusb_init, so that the new session already starts
        // without a scan.
        libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
        const int result = libusb_init(&context_);
        if (result != LIBUSB_SUCCESS) {
            context_ = nullptr;
            error_ = std::string("USB access is not available: ") + libusb_strerror(result);
        }
    }
    return context_;
}
