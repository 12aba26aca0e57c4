/*
 * Looks up two libcups functions at run time and hands finished files to a print queue through
 * them. The first call of either public function fills one shared table; later calls only read it,
 * so a failed load is remembered and not tried again.
 */
#include "CupsSpool.h"

#include <dlfcn.h>

namespace lumetra {

namespace {

// The two calls of libcups' public API that are used.
using TPrintFile = int (*)(const char* name, const char* filename, const char* title,
                           int numOptions, void* options);
using TLastErrorString = const char* (*)();

struct TCups {
    TPrintFile PrintFile = nullptr;
    TLastErrorString LastErrorString = nullptr;
    TCups() {
        void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        // Both pointers stay null, which is how the callers below recognise that printing through
        // CUPS is impossible.
        if (!library)
            return;
        PrintFile = reinterpret_cast<TPrintFile>(::dlsym(library, "cupsPrintFile"));
        LastErrorString =
            reinterpret_cast<TLastErrorString>(::dlsym(library, "cupsLastErrorString"));
    }
};

const TCups& Cups() {
    static const TCups cups; // loaded once, kept for the life of the program
    return cups;
}

} // namespace

bool CupsAvailable() {
    return Cups().PrintFile != nullptr;
}

int CupsPrintFile(const std::string& queue, const std::string& file, const std::string& title,
                  std::string& error) {
    const TCups& cups = Cups();
    if (!cups.PrintFile) {
        error = "CUPS is not installed";
        return 0;
    }
    const int job = cups.PrintFile(queue.c_str(), file.c_str(), title.c_str(), 0, nullptr);
    // Job number 0 means failure; on success `error` is left as the caller passed it.
    if (job == 0)
        error = cups.LastErrorString ? cups.LastErrorString() : "unknown error";
    return job;
}

} // namespace lumetra
