#include "serial/PortDrain.h"

#include <future>
#include <memory>
#include <thread>

#include "serial/HeldPort.h"

bool DrainWithin(PortHandle port, std::chrono::milliseconds limit, PortWait waitForOutput, PortWait dropOutput)
{
    const PortHandle copy = DuplicatePort(port);
    if (copy == kNoPort) {
        dropOutput(port);
        return false;
    }
    auto left = std::make_shared<std::promise<void>>();
    std::future<void> done = left->get_future();
    // The thread owns its copy of the handle, so that it may outlast the
    // caller's close of the port.
    std::thread([copy, waitForOutput, left] {
        waitForOutput(copy);
        ClosePort(copy);
        left->set_value();
    }).detach();
    if (done.wait_for(limit) == std::future_status::ready)
        return true;
    dropOutput(port);
    return false;
}
