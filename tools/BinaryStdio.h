// Standard input and output as bytes. On Windows they start in text mode, which
// turns CR LF into LF and stops at the first Ctrl+Z on reading and puts a CR
// before every LF on writing: a print stream read from standard input, or raw
// bytes written to it, would change. Elsewhere these do nothing. Call before the
// first read or write.
#pragma once

namespace lumetra::tool {

void BinaryStandardInput();
void BinaryStandardOutput();

} // namespace lumetra::tool
