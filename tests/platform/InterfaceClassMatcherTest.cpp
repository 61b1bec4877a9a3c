/*
 * Checks with tables of literal values which nodes are accepted for an interface class and from
 * which kind of node a class is enumerated. For a table row, Facts() builds the device
 * description, a matcher is built with the row's configured ARM product id, and its answer is
 * compared with the row's last column. No device is opened and nothing is shared between rows, so
 * they can be added or reordered freely.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/InterfaceClassMatcher.h"

namespace {

using Node = DeviceFacts::Node;

// Rows are filled by position, so the order of these fields is the format of the table: swapped
// ids or swapped flags would still compile.
struct MatchCase {
    InterfaceClass cls;
    Node node;
    std::uint16_t vendorId;
    std::uint16_t productId;
    bool vendorInterface;
    bool hasHidOrTty;
    // Goes to the matcher's constructor and not into the facts; empty means that no id is
    // configured, which is not the same as an id of 0.
    std::optional<std::uint16_t> armProductId;
    bool matches;
};

// Takes over only what describes the device. The class asked for, the configured ARM id and the
// expected answer stay with the caller.
DeviceFacts Facts(const MatchCase& c)
{
    DeviceFacts facts;
    facts.node = c.node;
    // The third value is the same for all rows, so the table says nothing about its influence on a
    // match.
    facts.identity = {c.vendorId, c.productId, 0x0100};
    facts.vendorInterface = c.vendorInterface;
    facts.hasHidOrTty = c.hasHidOrTty;
    return facts;
}

// Many refused rows differ from an accepted one in a single column, which points to the rule that
// failed: 0x12BF/0x00C0 on a USB device node is a pipe board, but with vendor 0x04D8 or on a
// hidraw node it is not.
TEST(InterfaceClassMatcherTest, MatchRuleOfEveryClass)
{
    using C = InterfaceClass;
    // For ArmPipe this selects the rule without a configured id: 0x12BF/0x0300 without a vendor
    // interface matches when 0x0300 is configured and is refused with none.
    const std::optional<std::uint16_t> none;
    const MatchCase cases[] = {
        // Pipe boards: every product id of the class, nothing else.
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x0020, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x00A0, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x0120, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x0200, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x00C0, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x00D0, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x00B0, true, false, none, true},
        {C::MchpPipe, Node::UsbDevice, 0x12BF, 0x00B1, true, false, none, false},
        {C::MchpPipe, Node::UsbDevice, 0x04D8, 0x00C0, true, false, none, false},  // vendor
        {C::MchpPipe, Node::Hidraw, 0x12BF, 0x00C0, true, false, none, false},     // node
        // WinUSB boards: the product id of their row.
        {C::WinUsbTB5201, Node::UsbDevice, 0x12BF, 0x0023, true, false, none, true},
        {C::WinUsbTB5201, Node::UsbDevice, 0x12BF, 0x0024, true, false, none, false},
        {C::WinUsbTB5202, Node::UsbDevice, 0x12BF, 0x0024, true, false, none, true},
        {C::WinUsbTB5203, Node::UsbDevice, 0x12BF, 0x0026, true, false, none, true},
        {C::WinUsbTB5204, Node::UsbDevice, 0x12BF, 0x0029, true, false, none, true},
        {C::WinUsbTB5205, Node::UsbDevice, 0x12BF, 0x0027, true, false, none, true},
        {C::WinUsbTB5206, Node::UsbDevice, 0x12BF, 0x0028, true, false, none, true},
        {C::WinUsbKX210v9, Node::UsbDevice, 0x12BF, 0x0021, true, false, none, true},
        {C::WinUsbKX210v9, Node::UsbDevice, 0x12BF, 0x0052, true, false, none, true},
        {C::WinUsbKX330, Node::UsbDevice, 0x12BF, 0x00B1, true, false, none, true},
        {C::WinUsbKX330, Node::UsbDevice, 0x1234, 0x00B1, true, false, none, false},
        // ARM pipe bootloader with a configured product id: that id only.
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x0300, false, false, 0x0300, true},
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x0301, true, false, 0x0300, false},
        {C::ArmPipe, Node::UsbDevice, 0x0483, 0x0300, true, false, 0x0300, false},
        // ... without one: a vendor-specific interface on an id no other class claims.
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x0300, true, false, none, true},
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x0300, false, false, none, false},
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x00C0, true, false, none, false},  // pipe board
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x00B1, true, false, none, false},  // KX330
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x002D, true, true, none, false},   // serial adapter
        {C::ArmPipe, Node::UsbDevice, 0x12BF, 0x0112, true, true, none, false},   // HID board
        // HID: hidraw nodes of the vendor, any product id.
        {C::Hid, Node::Hidraw, 0x12BF, 0x0112, false, false, none, true},
        {C::Hid, Node::Hidraw, 0x12BF, 0x00E8, false, false, none, true},
        {C::Hid, Node::Hidraw, 0x046D, 0xC077, false, false, none, false},  // a mouse
        {C::Hid, Node::UsbDevice, 0x12BF, 0x0112, false, true, none, false},
        // COM port: tty nodes whose USB parent is the vendor's.
        {C::ComPort, Node::Tty, 0x12BF, 0x002D, false, false, none, true},
        {C::ComPort, Node::Tty, 0x12BF, 0x0040, false, false, none, true},
        {C::ComPort, Node::Tty, 0x0403, 0x6001, false, false, none, false},  // another maker
        {C::ComPort, Node::UsbDevice, 0x12BF, 0x002D, true, true, none, false},
    };
    for (const MatchCase& c : cases) {
        // The configured id belongs to the matcher, so each row needs its own. With 0x0300
        // configured, a vendor interface on 0x0301 is still refused.
        const InterfaceClassMatcher matcher(c.armProductId);
        // A mismatch does not end the loop, so one run shows all failing rows. The node is printed
        // before std::hex and so in decimal, both ids after it in hexadecimal.
        EXPECT_EQ(matcher.Matches(c.cls, Facts(c)), c.matches)
            << InterfaceClassGuid(c.cls) << " node " << static_cast<int>(c.node) << " vid "
            << std::hex << c.vendorId << " pid " << c.productId;
    }
}

// NodeOf() is called without a matcher: the node to enumerate cannot depend on a configured ARM
// id.
TEST(InterfaceClassMatcherTest, EachClassIsEnumeratedFromItsNode)
{
    EXPECT_EQ(InterfaceClassMatcher::NodeOf(InterfaceClass::Hid), Node::Hidraw);
    EXPECT_EQ(InterfaceClassMatcher::NodeOf(InterfaceClass::ComPort), Node::Tty);
    // The list is written by hand, so a further class is checked here only once it is added.
    for (InterfaceClass cls : {InterfaceClass::MchpPipe, InterfaceClass::ArmPipe,
                               InterfaceClass::WinUsbTB5201, InterfaceClass::WinUsbKX330}) {
        EXPECT_EQ(InterfaceClassMatcher::NodeOf(cls), Node::UsbDevice) << InterfaceClassGuid(cls);
    }
}

}  // namespace
