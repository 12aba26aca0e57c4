// Hands a finished PDF to a CUPS queue. libcups is loaded when first needed, so
// that the program does not pay for it (and its many libraries) at start-up, and
// runs where CUPS is not installed. POSIX only.
#pragma once

#include <string>

namespace lumetra {

// Whether CUPS can be reached from this program at all.
bool CupsAvailable();

// Queues `file` on `queue` under `title`. Returns the job number, or 0 with the
// reason in `error`.
int CupsPrintFile(const std::string& queue, const std::string& file, const std::string& title,
                  std::string& error);

} // namespace lumetra
