/*
 * Maps each interface class to three fixed facts: its GUID text, the product ids it matches and
 * the transport name shown in listings. The functions share no mutable state and can be called in
 * any order. A new class needs a case in all three switches, since a value without one falls
 * through to an empty result instead of an error.
 */
#include "USB/framework/InterfaceClass.h"

#include <array>

namespace {

// These arrays have static storage because InterfaceClassProductIds returns spans that point
// straight into them; a table local to the function would leave the caller with a dangling view.
constexpr std::array<std::uint16_t, 7> kMchpPipeIds = {0x0020, 0x00A0, 0x0120, 0x0200,
                                                       0x00C0, 0x00D0, 0x00B0};
constexpr std::array<std::uint16_t, 1> kTB5201 = {0x0023};
constexpr std::array<std::uint16_t, 1> kTB5202 = {0x0024};
constexpr std::array<std::uint16_t, 1> kTB5203 = {0x0026};
constexpr std::array<std::uint16_t, 1> kTB5204 = {0x0029};
constexpr std::array<std::uint16_t, 1> kTB5205 = {0x0027};
constexpr std::array<std::uint16_t, 1> kTB5206 = {0x0028};
// Two product ids share this one class, so finding the class alone does not tell which of the two
// a board has.
constexpr std::array<std::uint16_t, 2> kKX210v9 = {0x0021, 0x0052};
constexpr std::array<std::uint16_t, 1> kKX330 = {0x00B1};

// Cut off inside the last GUID group: each WinUSB case adds the final two digits and the closing
// brace, so "23}" completes it to "...0800200C9A23}".
constexpr const char* kWinUsbPrefix = "{58D07210-27C1-11DD-BD0B-0800200C9A";

}  // namespace

std::string InterfaceClassGuid(InterfaceClass cls)
{
    switch (cls) {
        case InterfaceClass::Hid:
            return "{4D1E55B2-F16F-11CF-88CB-001111000030}";
        case InterfaceClass::ArmPipe:
            return "{E6EF7DCD-1795-4A08-9FBF-AA78423C26F0}";
        case InterfaceClass::MchpPipe:
            return "{5354FA28-6D14-4E35-A1F5-75BB54E6030F}";
        case InterfaceClass::ComPort:
            return "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
        case InterfaceClass::WinUsbTB5201:
            return std::string(kWinUsbPrefix) + "23}";
        case InterfaceClass::WinUsbTB5202:
            return std::string(kWinUsbPrefix) + "24}";
        case InterfaceClass::WinUsbTB5203:
            return std::string(kWinUsbPrefix) + "26}";
        // The endings do not run in board order: TB5204 has 29, while TB5205 and TB5206 have 27
        // and 28. For the six TB boards the ending repeats the last two digits of the product id.
        case InterfaceClass::WinUsbTB5204:
            return std::string(kWinUsbPrefix) + "29}";
        case InterfaceClass::WinUsbTB5205:
            return std::string(kWinUsbPrefix) + "27}";
        case InterfaceClass::WinUsbTB5206:
            return std::string(kWinUsbPrefix) + "28}";
        case InterfaceClass::WinUsbKX210v9:
            // Here the ending does not follow the product ids, which are 0x0021 and 0x0052, so
            // neither value can be derived from the other.
            return std::string(kWinUsbPrefix) + "66}";
        case InterfaceClass::WinUsbKX330:
            return std::string(kWinUsbPrefix) + "67}";
    }
    return {};
}

std::span<const std::uint16_t> InterfaceClassProductIds(InterfaceClass cls)
{
    switch (cls) {
        case InterfaceClass::MchpPipe:
            return kMchpPipeIds;
        case InterfaceClass::WinUsbTB5201:
            return kTB5201;
        case InterfaceClass::WinUsbTB5202:
            return kTB5202;
        case InterfaceClass::WinUsbTB5203:
            return kTB5203;
        case InterfaceClass::WinUsbTB5204:
            return kTB5204;
        case InterfaceClass::WinUsbTB5205:
            return kTB5205;
        case InterfaceClass::WinUsbTB5206:
            return kTB5206;
        case InterfaceClass::WinUsbKX210v9:
            return kKX210v9;
        case InterfaceClass::WinUsbKX330:
            return kKX330;
        // Listed by name and not left to a default, so that a compiler that checks switches over
        // enums can point out a class added later. The empty span means that this table sets no
        // product filter, not that nothing matches.
        case InterfaceClass::Hid:
        case InterfaceClass::ArmPipe:
        case InterfaceClass::ComPort:
            break;
    }
    return {};
}

std::string InterfaceClassTransport(InterfaceClass cls)
{
    switch (cls) {
        case InterfaceClass::Hid:
            return "USB HID";
        case InterfaceClass::ComPort:
            return "serial";
        case InterfaceClass::ArmPipe:
        case InterfaceClass::MchpPipe:
            return "USB pipes";
        case InterfaceClass::WinUsbTB5201:
        case InterfaceClass::WinUsbTB5202:
        case InterfaceClass::WinUsbTB5203:
        case InterfaceClass::WinUsbTB5204:
        case InterfaceClass::WinUsbTB5205:
        case InterfaceClass::WinUsbTB5206:
        case InterfaceClass::WinUsbKX210v9:
        case InterfaceClass::WinUsbKX330:
            return "USB bulk";
    }
    return {};
}
