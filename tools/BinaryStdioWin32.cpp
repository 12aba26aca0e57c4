/*
 * Switches the C runtime descriptors under stdin and stdout to binary, one per call.
 */
#include "BinaryStdio.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace lumetra::tool {

void BinaryStandardInput() {
    _setmode(_fileno(stdin), _O_BINARY);
}

void BinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
}

} // namespace lumetra::tool
