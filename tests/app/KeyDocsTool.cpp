// key_docs SOURCE-FOLDER: writes the key tables of README.md and the manual page
// anew from the window's commands (scripts/update-key-docs runs it).
#include "KeyDocs.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace lumetra::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: key_docs SOURCE-FOLDER\n");
        return 2;
    }
    int status = 0;
    for (const TKeyDoc& doc : kKeyDocs) {
        const std::string path = std::string(argv[1]) + "/" + doc.File;
        std::string text = FileText(path);
        const auto span = KeyTableSpan(text);
        if (!span) {
            std::fprintf(stderr, "key_docs: %s has no marker lines \"%s\" and \"%s\"\n",
                         path.c_str(), kKeysBegin, kKeysEnd);
            status = 1;
            continue;
        }
        text.replace(span->first, span->second - span->first, doc.Table());
        std::ofstream(path, std::ios::binary) << text;
    }
    return status;
}
