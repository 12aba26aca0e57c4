// POSIX has no text mode: bytes are bytes already.
#include "BinaryStdio.h"

namespace lumetra::tool {

void BinaryStandardInput() {}
void BinaryStandardOutput() {}

} // namespace lumetra::tool
