/*
 * Writes the stream to standard output as untranslated bytes, and refuses a pseudo-terminal sink
 * by throwing, in step with PtyAvailable() returning false.
 */
#include "FeedSink.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <stdexcept>

namespace lumetra::tool {

namespace {

class TStdoutSink final : public TSink {
  public:
    // Bytes, not text: no CR before each LF.
    TStdoutSink() { _setmode(_fileno(stdout), _O_BINARY); }
    bool Write(const std::uint8_t* data, std::size_t size) override {
        // A short write fails without flushing; flushing each block passes it on at once.
        return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
    }
};

} // namespace

bool PtyAvailable() {
    return false;
}

std::unique_ptr<TSink> MakePtySink() {
    throw std::runtime_error("--pty needs a POSIX system");
}

std::unique_ptr<TSink> MakeStdoutSink() {
    return std::make_unique<TStdoutSink>();
}

} // namespace lumetra::tool
