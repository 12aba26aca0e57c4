// One window per settings file on Windows: not built yet, every copy runs on its
// own (SingleInstance.h).
#include "SingleInstance.h"

namespace lumetra {

struct TSingleInstance::TImpl {};

TSingleInstance::TSingleInstance(const std::filesystem::path&) {}

TSingleInstance::~TSingleInstance() = default;

} // namespace lumetra
