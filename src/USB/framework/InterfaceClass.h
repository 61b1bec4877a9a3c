#pragma once

#include <cstdint>
#include <span>
#include <string>

// The device interface classes that drivers enumerate. Each maps to a match rule on the real bus
// (vendor id 0x12BF always) and to the boards of that class on the simulated bus.
enum class InterfaceClass {
    Hid,            // every HID device; FindHidDevices filters by vendor and product id
    ArmPipe,        // E6EF7DCD-1795-4A08-9FBF-AA78423C26F0, ARM bootloader pipes
    MchpPipe,       // 5354FA28-6D14-4E35-A1F5-75BB54E6030F, "\MCHP_EP1" pipe boards
    ComPort,        // 86E0D1E0-8089-11D0-9CE4-08003E301F73, USB serial adapters
    WinUsbTB5201,   // 58D07210-27C1-11DD-BD0B-0800200C9A23
    WinUsbTB5202,   // ...9A24
    WinUsbTB5203,   // ...9A26
    WinUsbTB5204,   // ...9A29
    WinUsbTB5205,   // ...9A27
    WinUsbTB5206,   // ...9A28
    WinUsbKX210v9,  // ...9A66
    WinUsbKX330,    // ...9A67
};

constexpr std::uint16_t kQuennelVendorId = 0x12BF;

// The class identifier in its registry form, such as "{5354FA28-6D14-4E35-A1F5-75BB54E6030F}".
std::string InterfaceClassGuid(InterfaceClass cls);

// The product ids a class matches on a real bus. Empty for the classes that match any product
// id of the vendor (HID, COM port) or whose product id is configured by the bus (ARM pipes).
std::span<const std::uint16_t> InterfaceClassProductIds(InterfaceClass cls);

// How boards of the class are reached, for listings: "USB HID", "USB pipes", "USB bulk",
// "serial".
std::string InterfaceClassTransport(InterfaceClass cls);
