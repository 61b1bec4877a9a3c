/*
 * Builds libusb configuration descriptors in memory and checks which interface the selector takes
 * for pipe transfers, or that it takes none. Add() collects interfaces in order, Get() links them
 * with the raw pointers libusb uses, and Select() reads the result. The Configuration owns all the
 * memory behind these pointers, so it must stay alive and unchanged while its descriptor is read.
 */
#include "platform/PipeInterfaceSelector.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <string>
#include <vector>

namespace {

// A configuration built from interfaces of one setting each: class and endpoints (address,
// transfer type).
class Configuration {
public:
    struct Endpoint {
        std::uint8_t address;
        std::uint8_t type;
    };
    void Add(std::uint8_t interfaceClass, std::vector<Endpoint> endpoints)
    {
        std::vector<libusb_endpoint_descriptor> descriptors;
        for (const Endpoint& endpoint : endpoints) {
            libusb_endpoint_descriptor d{};
            d.bEndpointAddress = endpoint.address;
            d.bmAttributes = endpoint.type;
            d.wMaxPacketSize = 64;
            descriptors.push_back(d);
        }
        endpoints_.push_back(std::move(descriptors));
        libusb_interface_descriptor setting{};
        // The number is the position in order of adding: the third interface of the composite
        // board gets 2.
        setting.bInterfaceNumber = static_cast<std::uint8_t>(settings_.size());
        setting.bInterfaceClass = interfaceClass;
        settings_.push_back(setting);
    }
    // Pointers are set here and not in Add(), because a growing settings_ moves its elements and
    // would leave earlier pointers dangling. For the same reason a descriptor must not be used
    // after a further Add().
    const libusb_config_descriptor& Get()
    {
        // Without this a second call would list the interfaces twice.
        interfaces_.clear();
        for (std::size_t i = 0; i < settings_.size(); ++i) {
            settings_[i].bNumEndpoints = static_cast<std::uint8_t>(endpoints_[i].size());
            settings_[i].endpoint = endpoints_[i].data();
            interfaces_.push_back(libusb_interface{&settings_[i], 1});
        }
        config_ = {};
        config_.bNumInterfaces = static_cast<std::uint8_t>(interfaces_.size());
        config_.interface = interfaces_.data();
        return config_;
    }

private:
    // Runs parallel to settings_: entry i holds the endpoints of setting i.
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints_;
    std::vector<libusb_interface_descriptor> settings_;
    std::vector<libusb_interface> interfaces_;
    libusb_config_descriptor config_{};
};

constexpr std::uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr std::uint8_t kInterrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;
constexpr std::uint8_t kHid = LIBUSB_CLASS_HID;
constexpr std::uint8_t kVendor = 0xFF;

// Only the vendor-specific interface with bulk pipes is taken: the HID or serial function of a
// composite board keeps its kernel driver.
TEST(PipeInterfaceSelectorTest, TakesOnlyTheVendorInterfaceWithBulkPipes)
{
    Configuration composite;
    composite.Add(kHid, {{0x81, kInterrupt}, {0x01, kInterrupt}});
    composite.Add(LIBUSB_CLASS_COMM, {{0x83, kInterrupt}});
    composite.Add(kVendor, {{0x02, kBulk}, {0x82, kBulk}});
    const auto chosen = PipeInterfaceSelector::Select(composite.Get());
    // Must stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->number, 2);
    ASSERT_EQ(chosen->endpoints.size(), 2u);
    EXPECT_EQ(chosen->endpoints[0].address, 0x02);
    EXPECT_EQ(chosen->endpoints[1].address, 0x82);
    EXPECT_EQ(chosen->endpoints[1].type, kBulk);
    EXPECT_EQ(chosen->endpoints[1].maxPacket, 64);

    Configuration pipeBoard;  // a PIC bootloader: one vendor interface, pipes 0x01/0x81
    pipeBoard.Add(kVendor, {{0x01, kBulk}, {0x81, kBulk}});
    EXPECT_EQ(PipeInterfaceSelector::Select(pipeBoard.Get())->number, 0);
}

TEST(PipeInterfaceSelectorTest, NoVendorInterfaceWithBulkPipesGivesNothing)
{
    Configuration hidOnly;
    hidOnly.Add(kHid, {{0x81, kInterrupt}, {0x01, kInterrupt}});
    EXPECT_FALSE(PipeInterfaceSelector::Select(hidOnly.Get()));

    // Vendor class and bulk endpoint are both present but on different interfaces, so a selector
    // that looked for them separately across the configuration would be caught.
    Configuration noBulk;  // vendor class, but interrupt endpoints only
    noBulk.Add(kVendor, {{0x81, kInterrupt}});
    noBulk.Add(kHid, {{0x82, kBulk}});
    EXPECT_FALSE(PipeInterfaceSelector::Select(noBulk.Get()));
}

}  // namespace
