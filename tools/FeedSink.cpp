#include "FeedSink.h"

#include "serial/PortLayer.h"

#include <stdexcept>

namespace lumetra::tool {

namespace {

class TPortSink final : public TSink {
  public:
    TPortSink(const std::string& name, long baud) : FHandle(PortOpen(name)) {
        if (FHandle == kInvalidPort)
            throw std::runtime_error("cannot open port " + name);
        // The same line settings as the emulator's side: raw 8N1 at the given speed.
        PortSetLine(FHandle, static_cast<std::int32_t>(baud));
        PortPurge(FHandle);
    }
    ~TPortSink() override { PortClose(FHandle); }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        return PortWrite(FHandle, data, size);
    }
    void Finish() override { PortDrain(FHandle); }

  private:
    TPortHandle FHandle;
};

} // namespace

std::unique_ptr<TSink> MakePortSink(const std::string& name, long baud) {
    return std::make_unique<TPortSink>(name, baud);
}

} // namespace lumetra::tool
