// Runs part of a test as an ordinary user. CI runs as root, whom file modes do not
// bind, so tests of permissions would prove nothing there: as root, the part runs
// in a new copy of the test program started as user nobody. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumetra::test {

inline constexpr uid_t kNobody = 65534;

// True in the copy of the test program that RunUnprivileged started.
inline bool InUnprivilegedRun() {
    return std::getenv("LUMETRA_TEST_UNPRIVILEGED") != nullptr;
}

// The user the unprivileged part runs as.
inline uid_t UnprivilegedUid() {
    return ::getuid() == 0 ? kNobody : ::getuid();
}
inline gid_t UnprivilegedGid() {
    return ::getuid() == 0 ? static_cast<gid_t>(kNobody) : ::getgid();
}

// Lets others pass through every folder above the given paths (the search bit
// only, never reading or writing), as a clone under /root would not let nobody
// reach its build, and takes the bit back when it goes. Tests that run at the
// same time share the folders: each holds a lock on the outermost one while it
// needs the passage, so that no test takes the bit back while another uses it.
class Passage {
  public:
    Passage() = default;
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;
    ~Passage() {
        for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
            ::chmod(it->first.c_str(), it->second);
        if (lock_ >= 0)
            ::close(lock_); // releases the lock
    }

    void Open(std::string path) {
        if (path.size() < 2 || path.front() != '/')
            return;
        if (lock_ < 0) {
            const std::string outermost = path.substr(0, path.find('/', 1));
            lock_ = ::open(outermost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (lock_ >= 0)
                while (::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
                }
        }
        while (path.size() > 1) {
            path = path.substr(0, path.find_last_of('/'));
            if (path.empty())
                break;
            struct stat info {};
            if (::stat(path.c_str(), &info) == 0 && !(info.st_mode & S_IXOTH)) {
                changed_.emplace_back(path, info.st_mode & 07777);
                ::chmod(path.c_str(), (info.st_mode & 07777) | S_IXOTH);
            }
        }
    }

  private:
    int lock_ = -1;
    std::vector<std::pair<std::string, mode_t>> changed_;
};

// Runs `part` as an unprivileged user: here when this program is not root; as
// root, runs the current test again in a new copy of this program as nobody, with
// `env` added to its environment and LUMETRA_TEST_UNPRIVILEGED set, and fails the
// test when that run fails. The test's body, seeing InUnprivilegedRun(), then runs
// only its unprivileged part. Everything that run needs must be reachable by nobody.
inline void RunUnprivileged(const std::function<void()>& part,
                            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    if (::getuid() != 0) {
        part();
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // Everything is made before fork: the child only calls what is safe there.
    std::vector<std::string> strings;
    for (char** e = environ; *e; ++e)
        strings.emplace_back(*e);
    strings.emplace_back("LUMETRA_TEST_UNPRIVILEGED=1");
    for (const auto& [name, value] : env)
        strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& s : strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    Passage passage;
    passage.Open(self);
    for (const auto& [name, value] : env)
        if (!value.empty() && value.front() == '/')
            passage.Open(value + "/");
    std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char* argv[] = {self, filter.data(), nullptr};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged run ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged run failed (its output is above)";
}

} // namespace lumetra::test
