// A write-only QIODevice over a TOutputFile, so that Qt's image writers encode a
// picture straight into the output as they go, and a tall one is never held a
// second time, encoded, in memory. A refused write ends the encoding; Error()
// then gives the system's reason.
#pragma once

#include "printout/OutputFile.h"

#include <QIODevice>

#include <string>

namespace lumetra::tool {

class TOutputDevice : public QIODevice {
  public:
    explicit TOutputDevice(TOutputFile& file) : FFile(file) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // Why a write was refused; empty while none was.
    const std::string& Error() const { return FError; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (!FError.empty())
            return -1;
        try {
            FFile.Write(data, static_cast<std::size_t>(size));
        } catch (const TOutputError& e) {
            FError = e.what();
            return -1;
        }
        return size;
    }

  private:
    TOutputFile& FFile;
    std::string FError;
};

} // namespace lumetra::tool
