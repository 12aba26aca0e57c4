// No pipes to poll here: every user falls back on its own wait.
#include "WakeupPipe.h"

namespace lumetra {

TWakeupPipe::TWakeupPipe() = default;
TWakeupPipe::~TWakeupPipe() = default;

bool TWakeupPipe::Kick() {
    return false;
}

void TWakeupPipe::Drain() {}

} // namespace lumetra
