// No pipes to poll here: every user falls back on its own wait.
#include "WakeupPipe.h"

#include <chrono>
#include <thread>

namespace lumetra {

TWakeupPipe::TWakeupPipe() = default;
TWakeupPipe::~TWakeupPipe() = default;

bool TWakeupPipe::Kick() {
    return false;
}

void TWakeupPipe::Drain() {}

bool TWakeupPipe::Wait(std::chrono::microseconds time) {
    std::this_thread::sleep_for(time);
    return false;
}

} // namespace lumetra
