/*
 * Copies argv into strings byte for byte, with no conversion.
 */
#include "ToolArguments.h"

namespace lumetra::tool {

std::vector<std::string> ToolArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace lumetra::tool
