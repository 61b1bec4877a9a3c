/*
 * Turns udev's view of the machine into DeviceInfo records, and turns the paths in those records
 * back into udev devices. Enumerate picks a scan by the kind of node the interface class uses, and
 * each device found goes to the Describe method for that kind, which reads the identity, asks the
 * matcher and fills the record or returns nothing. The path written there decides the way back:
 * DeviceAt treats "/dev/..." as a character device node and other text as a USB sysfs name. The
 * udev context is shared by all lookups, while device handles last only for one visit or call.
 */
#include "platform/UdevEnumerator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/UdevHandles.h"

namespace {

// Accepts a null device so that the result of UsbParent can be passed on unchecked; a missing
// parent then reads like a missing attribute.
const char* Attribute(udev_device* device, const char* name)
{
    return device ? udev_device_get_sysattr_value(device, name) : nullptr;
}

// A missing attribute or devtype equals nothing; the null test must come first because strcmp
// needs two real strings.
bool Equals(const char* text, const char* expected)
{
    return text && std::strcmp(text, expected) == 0;
}

// Copies the text, since libudev's strings belong to the device and go away with it, while a
// DeviceInfo outlives the visit. Building a std::string from null is not allowed, hence the test.
std::string TextOrEmpty(const char* text)
{
    return text ? std::string(text) : std::string();
}

// What a scan is narrowed to besides its subsystem, so that libudev reads only the devices that
// can be boards instead of every tty and input node of the machine.
struct Narrowing {
    udev_device* parent = nullptr;            // only devices below this one
    const char* sysattr = nullptr;            // only devices whose attribute has this value
    const char* sysattrValue = nullptr;
    const char* property = nullptr;           // only devices whose property matches this glob
    const char* propertyGlob = nullptr;
};

// Calls `visit` with every device of `subsystem` that `narrowing` admits, in udev's order; the
// device is released after the call.
template <class Visit>
void ForEachDevice(udev* context, const char* subsystem, const Narrowing& narrowing, Visit visit)
{
    UdevEnumeratePtr enumerate(udev_enumerate_new(context));
    if (!enumerate) {
        return;
    }
    // The different kinds of match add up: a device has to be in the subsystem and also meet the
    // parent, attribute or property condition that is set.
    udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
    if (narrowing.parent) {
        udev_enumerate_add_match_parent(enumerate.get(), narrowing.parent);
    }
    if (narrowing.sysattr) {
        udev_enumerate_add_match_sysattr(enumerate.get(), narrowing.sysattr,
                                         narrowing.sysattrValue);
    }
    if (narrowing.property) {
        udev_enumerate_add_match_property(enumerate.get(), narrowing.property,
                                          narrowing.propertyGlob);
    }
    // A failed scan looks like an empty one to the caller, as no visit is made.
    if (udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get()))
    {
        // The scan yields only sysfs paths. A device unplugged since then cannot be opened any
        // more and is left out.
        UdevDevicePtr device(
            udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
        if (device) {
            visit(device.get());
        }
    }
}

// The maker's USB devices: the vendor attribute as sysfs writes it (lower-case hexadecimal).
const Narrowing kQuennelUsbDevices{.sysattr = "idVendor", .sysattrValue = "12bf"};
// The maker's HID devices, on any bus (USB, or uhid): HID_ID is "BUS:VENDOR:PRODUCT" in
// upper-case hexadecimal.
const Narrowing kQuennelHidDevices{.property = "HID_ID", .propertyGlob = "*:000012BF:*"};

// The USB device a node hangs off, or null (not owned: it lives as long as `device`).
udev_device* UsbParent(udev_device* device)
{
    return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

}  // namespace

// The context is kept as a plain pointer and not released here, so it has to outlive the
// enumerator.
UdevEnumerator::UdevEnumerator(udev* context, InterfaceClassMatcher matcher)
    : udev_(context), matcher_(matcher)
{
}

// Runs a nested scan limited to the parent's subtree. The scan goes on after a hit, but the short
// circuit stops further calls of the test.
template <class Test>
bool UdevEnumerator::AnyBelow(udev_device* parent, const char* subsystem, Test test) const
{
    bool found = false;
    ForEachDevice(udev_, subsystem, Narrowing{.parent = parent},
                  [&](udev_device* device) { found = found || test(device); });
    return found;
}

std::vector<DeviceInfo> UdevEnumerator::Enumerate(InterfaceClass cls) const
{
    std::vector<DeviceInfo> devices;
    if (!udev_) {
        return devices;
    }
    // Collects the results of the Describe methods; an empty one means that the device was turned
    // down and adds nothing.
    const auto keep = [&](std::optional<DeviceInfo> info) {
        if (info) {
            devices.push_back(std::move(*info));
        }
    };
    // Only the maker's devices and the nodes below them are read.
    switch (InterfaceClassMatcher::NodeOf(cls)) {
        case DeviceFacts::Node::UsbDevice:
            ForEachDevice(udev_, "usb", kQuennelUsbDevices,
                          [&](udev_device* device) { keep(DescribeUsbDevice(device, cls)); });
            break;
        case DeviceFacts::Node::Hidraw:
            // Two scans are needed because HID_ID is a property of the hid device, not of the
            // hidraw node below it: the outer scan finds the maker's hid devices, the inner one
            // their nodes.
            ForEachDevice(udev_, "hid", kQuennelHidDevices, [&](udev_device* hid) {
                ForEachDevice(udev_, "hidraw", Narrowing{.parent = hid},
                              [&](udev_device* device) { keep(DescribeHidraw(device)); });
            });
            break;
        case DeviceFacts::Node::Tty:
            ForEachDevice(udev_, "usb", kQuennelUsbDevices, [&](udev_device* usb) {
                // Only a whole USB device starts an inner scan. Starting from one of its
                // interfaces as well would list the same tty twice.
                if (Equals(udev_device_get_devtype(usb), "usb_device")) {
                    ForEachDevice(udev_, "tty", Narrowing{.parent = usb},
                                  [&](udev_device* device) { keep(DescribeTty(device)); });
                }
            });
            break;
    }
    return devices;
}

// Describes a whole USB device, not one of its interfaces, which share the "usb" subsystem. The
// facts are gathered from the nodes below the device before the matcher decides, because the
// device's own attributes do not show which interfaces or drivers it has.
std::optional<DeviceInfo> UdevEnumerator::DescribeUsbDevice(udev_device* device,
                                                            InterfaceClass cls) const
{
    if (!Equals(udev_device_get_devtype(device), "usb_device")) {
        return std::nullopt;
    }
    const auto identity =
        UsbIdentity::FromSysfs(Attribute(device, "idVendor"), Attribute(device, "idProduct"),
                               Attribute(device, "bcdDevice"));
    if (!identity || identity->vendorId != kQuennelVendorId) {
        return std::nullopt;
    }
    DeviceFacts facts;
    facts.node = DeviceFacts::Node::UsbDevice;
    facts.identity = *identity;
    // Class ff is the USB code for a vendor-specific interface; sysfs writes it as two lower-case
    // digits, so a plain text comparison is enough.
    facts.vendorInterface = AnyBelow(device, "usb", [](udev_device* child) {
        return Equals(udev_device_get_devtype(child), "usb_interface") &&
               Equals(Attribute(child, "bInterfaceClass"), "ff");
    });
    const auto any = [](udev_device*) { return true; };
    // One hidraw or tty node anywhere below the device is enough, whatever its attributes; the tty
    // scan is skipped when a hidraw node was found.
    facts.hasHidOrTty = AnyBelow(device, "hidraw", any) || AnyBelow(device, "tty", any);
    if (!matcher_.Matches(cls, facts)) {
        return std::nullopt;
    }
    DeviceInfo info;
    // The sysfs name, not the usbfs node, is the path; DeviceAt later looks it up in the "usb"
    // subsystem.
    info.devicePath = TextOrEmpty(udev_device_get_sysname(device));
    info.description = TextOrEmpty(Attribute(device, "product"));
    info.hardwareId = identity->HardwareId("USB");
    return info;
}

// Takes the identity from the hid parent, so a board without a USB parent can be described too. It
// then has revision 0 and is named by HID_NAME.
std::optional<DeviceInfo> UdevEnumerator::DescribeHidraw(udev_device* device) const
{
    const char* node = udev_device_get_devnode(device);
    // A null devtype accepts a hid parent of any devtype.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    if (!node || !hid) {
        return std::nullopt;
    }
    udev_device* usb = UsbParent(device);
    const auto identity = UsbIdentity::FromHidId(udev_device_get_property_value(hid, "HID_ID"),
                                                 Attribute(usb, "bcdDevice"));
    if (!identity) {
        return std::nullopt;
    }
    DeviceFacts facts;
    facts.node = DeviceFacts::Node::Hidraw;
    facts.identity = *identity;
    if (!matcher_.Matches(InterfaceClass::Hid, facts)) {
        return std::nullopt;
    }
    DeviceInfo info;
    info.devicePath = node;
    info.description = usb ? TextOrEmpty(Attribute(usb, "product"))
                           : TextOrEmpty(udev_device_get_property_value(hid, "HID_NAME"));
    info.hardwareId = identity->HardwareId("HID");
    return info;
}

// A tty without a USB parent, such as a built-in port, gives nothing, since its identity can only
// come from that parent. The node serves as both path and port name.
std::optional<DeviceInfo> UdevEnumerator::DescribeTty(udev_device* device) const
{
    const char* node = udev_device_get_devnode(device);
    udev_device* usb = UsbParent(device);
    if (!node || !usb) {
        return std::nullopt;
    }
    const auto identity = UsbIdentity::FromSysfs(
        Attribute(usb, "idVendor"), Attribute(usb, "idProduct"), Attribute(usb, "bcdDevice"));
    if (!identity) {
        return std::nullopt;
    }
    DeviceFacts facts;
    facts.node = DeviceFacts::Node::Tty;
    facts.identity = *identity;
    if (!matcher_.Matches(InterfaceClass::ComPort, facts)) {
        return std::nullopt;
    }
    DeviceInfo info;
    info.devicePath = node;
    info.description = TextOrEmpty(Attribute(usb, "product"));
    info.hardwareId = identity->HardwareId("USB");
    info.portName = node;
    return info;
}

namespace {

// Finds the udev device behind a path of either form. The result is null for a null context, an
// empty path, a node that is missing or is no character device, or a name udev does not know, so
// callers have one test to make.
UdevDevicePtr DeviceAt(udev* context, const std::string& devicePath)
{
    if (!context || devicePath.empty()) {
        return nullptr;
    }
    if (!devicePath.starts_with("/dev/")) {
        return UdevDevicePtr(
            udev_device_new_from_subsystem_sysname(context, "usb", devicePath.c_str()));
    }
    struct stat status {};
    // The device number is what udev is asked for, so the node must exist. Since stat follows
    // links, a link to a tty node leads to the same device.
    if (stat(devicePath.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) {
        return nullptr;
    }
    return UdevDevicePtr(udev_device_new_from_devnum(context, 'c', status.st_rdev));
}

}  // namespace

// A path under /dev/ is returned as it is, without a check that it exists and even with a null
// context; only sysfs names need udev.
std::string UdevEnumerator::DeviceNode(const std::string& devicePath) const
{
    if (devicePath.starts_with("/dev/")) {
        return devicePath;
    }
    const UdevDevicePtr device = DeviceAt(udev_, devicePath);
    return device ? TextOrEmpty(udev_device_get_devnode(device.get())) : std::string();
}

// Distinguishes three cases: nothing when no age can be told, 0 while setup is still under way,
// and otherwise the whole milliseconds since it ended.
std::optional<std::int64_t> UdevEnumerator::AgeMs(const std::string& devicePath) const
{
    const UdevDevicePtr device = DeviceAt(udev_, devicePath);
    if (!device) {
        return std::nullopt;
    }
    if (!udev_device_get_is_initialized(device.get())) {
        // Without udevd no device is ever set up, and nothing will change its permissions.
        if (access("/run/udev/control", F_OK) != 0) {
            return std::nullopt;
        }
        // A running udevd has yet to finish this device, so it counts as brand new.
        return 0;
    }
    // udev counts in microseconds and the division rounds down: 1999 gives 1.
    return static_cast<std::int64_t>(udev_device_get_usec_since_initialized(device.get()) / 1000);
}
