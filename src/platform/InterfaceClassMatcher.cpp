/*
 * Decides whether a device found on the bus belongs to an interface class. Matches() first
 * compares the vendor id and the kind of node, then applies the class's own rule: a fixed yes, the
 * ARM rule or a look-up in the class's product ids. The result depends only on the facts passed in
 * and the product id given at construction.
 */
#include "platform/InterfaceClassMatcher.h"

#include <algorithm>
#include <array>

namespace {

// The classes that take a product id away from the ARM fallback. A class with product ids that is
// missing here could have its boards matched as ARM pipe too.
constexpr std::array kProductClasses = {
    InterfaceClass::MchpPipe,     InterfaceClass::WinUsbTB5201,  InterfaceClass::WinUsbTB5202,
    InterfaceClass::WinUsbTB5203, InterfaceClass::WinUsbTB5204,  InterfaceClass::WinUsbTB5205,
    InterfaceClass::WinUsbTB5206, InterfaceClass::WinUsbKX210v9, InterfaceClass::WinUsbKX330,
};

bool Lists(InterfaceClass cls, std::uint16_t productId)
{
    const auto ids = InterfaceClassProductIds(cls);
    return std::find(ids.begin(), ids.end(), productId) != ids.end();
}

}  // namespace

InterfaceClassMatcher::InterfaceClassMatcher(std::optional<std::uint16_t> armProductId)
    : armProductId_(armProductId)
{
}

DeviceFacts::Node InterfaceClassMatcher::NodeOf(InterfaceClass cls)
{
    switch (cls) {
        case InterfaceClass::Hid:
            return DeviceFacts::Node::Hidraw;
        case InterfaceClass::ComPort:
            return DeviceFacts::Node::Tty;
        default:
            return DeviceFacts::Node::UsbDevice;
    }
}

bool InterfaceClassMatcher::ClaimedByAnotherClass(std::uint16_t productId)
{
    return std::any_of(kProductClasses.begin(), kProductClasses.end(),
                       [productId](InterfaceClass cls) { return Lists(cls, productId); });
}

bool InterfaceClassMatcher::Matches(InterfaceClass cls, const DeviceFacts& facts) const
{
    // A HID board shows up both as a USB device and as a hidraw node; the node check lets only the
    // latter match Hid.
    if (facts.identity.vendorId != kQuennelVendorId || facts.node != NodeOf(cls)) {
        return false;
    }
    switch (cls) {
        case InterfaceClass::Hid:
        case InterfaceClass::ComPort:
            return true;
        case InterfaceClass::ArmPipe:
            // A configured id decides alone; the interface facts are then not looked at.
            if (armProductId_) {
                return facts.identity.productId == *armProductId_;
            }
            return facts.vendorInterface && !facts.hasHidOrTty &&
                   !ClaimedByAnotherClass(facts.identity.productId);
        default:
            return Lists(cls, facts.identity.productId);
    }
}
