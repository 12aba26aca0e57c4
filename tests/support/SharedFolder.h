// A folder shared as /tmp is (sticky, everyone may write), made in the test's
// own folder, with links in it that other users made. Only root can give a link
// to another user (lchown), so these are for tests that run as root (CI does);
// the folder's mode is its own and goes with it. POSIX only.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace lumetra::test {

// The user who makes the links: nobody, as in the unprivileged runs.
inline constexpr uid_t kOtherUser = 65534;

// Whether this run may make another user's link.
inline bool MayMakeOthersLinks() {
    return ::geteuid() == 0;
}

// Makes `folder` with `mode` (01777: shared as /tmp), owned by `owner`. The
// text of what failed, or empty.
inline std::string MakeSharedFolder(const std::filesystem::path& folder, mode_t mode, uid_t owner) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot make " + folder.string() + ": " + error.message();
    // chmod, not the umask-bound mkdir, so that the mode is exactly `mode`.
    if (::chown(folder.c_str(), owner, owner) != 0 || ::chmod(folder.c_str(), mode) != 0)
        return "cannot give " + folder.string() + " its owner and mode: " + std::strerror(errno);
    return {};
}

// Makes the link `link` to `target` (which need not exist), owned by `owner`.
// The text of what failed, or empty.
inline std::string MakeLinkOf(uid_t owner, const std::filesystem::path& target,
                              const std::filesystem::path& link) {
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return "cannot make the link " + link.string() + ": " + std::strerror(errno);
    if (::lchown(link.c_str(), owner, owner) != 0)
        return "cannot give the link " + link.string() + " to " + std::to_string(owner) + ": " +
               std::strerror(errno);
    return {};
}

} // namespace lumetra::test
