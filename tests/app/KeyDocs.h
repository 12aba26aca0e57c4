// The key tables in README.md and the manual page, between their marker lines:
// found, compared and written by the test that checks them and by
// scripts/update-key-docs (key_docs), which makes them anew from the window's
// commands (app/window/KeyHelp.h).
#pragma once

#include "app/window/KeyHelp.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace lumetra::test {

// A line that holds one of these opens the table, the next that holds the other
// closes it.
inline constexpr const char* kKeysBegin = "The keys: made from app/window/WindowActions.cpp";
inline constexpr const char* kKeysEnd = "End of the keys";

struct TKeyDoc {
    const char* File; // from the source folder
    std::string (*Table)();
};
inline const TKeyDoc kKeyDocs[] = {{"README.md", KeyTableMarkdown},
                                   {"packaging/man/lumetra-printer.1", KeyTableRoff}};

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the table is in `text`: from the line after the opening marker to the
// start of the closing marker's line.
inline std::optional<std::pair<std::size_t, std::size_t>> KeyTableSpan(const std::string& text) {
    const std::size_t begin = text.find(kKeysBegin);
    if (begin == std::string::npos)
        return std::nullopt;
    const std::size_t from = text.find('\n', begin);
    const std::size_t end = text.find(kKeysEnd, from);
    if (from == std::string::npos || end == std::string::npos)
        return std::nullopt;
    const std::size_t to = text.rfind('\n', end);
    if (to == std::string::npos || to < from)
        return std::nullopt;
    return std::pair(from + 1, to + 1);
}

} // namespace lumetra::test
