// An exclusive lock on a journal folder, held while one program writes to it.
// The operating system releases it when the process ends, however it ends, so
// a crashed instance never leaves the folder locked. Any thread; the caller
// owns the lock and releases it by destroying it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace lumetra {

class TFolderLock {
  public:
    // The lock on `folder` (a file "lock" in it), or null with the reason in
    // `whyNot` when another process holds it or the file cannot be opened.
    static std::unique_ptr<TFolderLock> TryAcquire(const std::filesystem::path& folder,
                                                   std::string& whyNot);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

  private:
    explicit TFolderLock(std::intptr_t handle) : FHandle(handle) {}
    std::intptr_t FHandle;
};

} // namespace lumetra
