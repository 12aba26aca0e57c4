#include "OutputFile.h"

namespace lumetra {

void WriteOutputFile(const std::filesystem::path& name, const void* data, std::size_t size) {
    TOutputFile file(name);
    file.Write(data, size);
    file.Commit();
}

std::filesystem::path FollowLinks(std::filesystem::path path) {
    // As many links as the system follows itself, so that a loop ends.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace lumetra
