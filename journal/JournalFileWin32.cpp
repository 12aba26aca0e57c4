#include "JournalFile.h"

#include <cerrno>
#include <cstring>
#include <io.h>
#include <windows.h>

namespace lumetra {

std::FILE* OpenJournalFile(const std::filesystem::path& path, TJournalFileMode mode,
                           std::string& whyNot) {
    // By the wide path, so that folder names in any script work.
    std::FILE* file =
        ::_wfopen(path.wstring().c_str(), mode == TJournalFileMode::Read ? L"rb" : L"ab");
    if (!file) {
        whyNot = std::strerror(errno);
        return nullptr;
    }
    // A file on a disk, not a pipe or a device.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
        whyNot = "not a regular file";
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool SeekJournalFile(std::FILE* file, std::uint64_t offset) {
    return offset <= static_cast<std::uint64_t>(INT64_MAX) &&
           ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace lumetra
