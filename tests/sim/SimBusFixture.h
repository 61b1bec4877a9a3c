#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "USB/framework/DeviceBus.h"
#include "sim/NoRefusals.h"
#include "sim/SimulatedBoardRegistry.h"

// Installs a simulated bus built from a --simulate list for one test, restoring the previous bus.
// A test fails when a board refused something it did not take back with TakeRefusals.
class SimBusFixture : public ::testing::Test {
protected:
    SimulatedBus& Simulate(const std::string& boards, SimulatedBusOptions options = {})
    {
        if (bus_) {
            ExpectNoRefusals(bus_->Refusals());
        }
        bus_ = SimulatedBoardRegistry::BuildBus(boards, std::move(options));
        // A test may simulate several times; the bus to restore is the one before the first.
        auto previous = InstallDeviceBus(bus_);
        if (!installed_) {
            previous_ = std::move(previous);
        }
        installed_ = true;
        return *bus_;
    }

    void TearDown() override
    {
        if (bus_) {
            ExpectNoRefusals(bus_->Refusals());
        }
        if (installed_) {
            InstallDeviceBus(previous_);
        }
    }

    std::shared_ptr<SimulatedBus> bus_;

private:
    std::shared_ptr<DeviceBus> previous_;
    bool installed_ = false;
};
