// An exclusive lock on a journal folder, held while one program writes to it.
// The operating system releases it when the process ends, however it ends, so
// a crashed instance never leaves the folder locked. One file per platform
// (FolderLockPosix.cpp, FolderLockWin32.cpp).
//
// The journal's Open takes the lock; its writer thread asks StillHeld before
// each write. The caller owns the lock and releases it by destroying it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace lumetra {

class TFolderLock {
  public:
    // The lock on `folder` (the folder itself where the system can lock one,
    // and a file "lock" in it), or null with the reason in `whyNot` when another
    // process holds it or it cannot be taken.
    static std::unique_ptr<TFolderLock> TryAcquire(const std::filesystem::path& folder,
                                                   std::string& whyNot);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // False, with the reason in `why`, once the folder or the lock's file was
    // removed or replaced, so that another instance could now lock and write
    // the folder found under the same name.
    bool StillHeld(std::string& why) const;

  private:
    TFolderLock(std::filesystem::path folder, std::intptr_t file, std::intptr_t dir)
        : FFolder(std::move(folder)), FFile(file), FDir(dir) {}
    std::filesystem::path FFolder;
    std::intptr_t FFile; // the lock file
    std::intptr_t FDir;  // the locked folder, where there is one
};

} // namespace lumetra
