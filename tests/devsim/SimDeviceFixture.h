#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "RawHost.h"
#include "devsim/lib/SimDevice.h"

// A started simulated device and a raw host on its port.
class SimDeviceFixture : public ::testing::Test {
protected:
    void StartDevice(const devsim::Config& config = {})
    {
        device = std::make_unique<devsim::SimDevice>(config);
        ASSERT_TRUE(device->Start());
        host = std::make_unique<RawHost>(device->PortPath());
    }
    void SetUp() override { StartDevice(); }

    std::unique_ptr<devsim::SimDevice> device;
    std::unique_ptr<RawHost> host;
};
