// One window per settings file on POSIX: a lock file and a Unix-domain socket in
// the user's runtime folder (SingleInstance.h).
#include "SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumetra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "lumetra-printer-";
// How long a second copy waits for the first to answer; only a first copy that
// hangs makes it wait that long.
constexpr int kAnswerMs = 10000;
// Requests served at once; more wait in the socket's backlog.
constexpr std::size_t kMaxClients = 16;

std::string RuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return runtime;
    return QDir::tempPath().toStdString();
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Copies on other settings: lock files of this user that someone holds.
int CountOthers(const std::string& folder, const std::string& mine) {
    const QDir dir(QString::fromStdString(folder));
    const QString pattern =
        QString::fromLatin1(kPrefix) + QString::number(::getuid()) + QStringLiteral("-*.lock");
    int others = 0;
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::System)) {
        const std::string path = folder + "/" + name.toStdString();
        if (path == mine)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            ++others;
        ::close(fd); // releases a lock it got
    }
    return others;
}

} // namespace

struct TSingleInstance::TImpl {
    int LockFd = -1;
    int ListenFd = -1;
    int FolderFd = -1; // the runtime folder, when its path is too long for an address
    std::string SocketPath;
    std::unique_ptr<QSocketNotifier> Listening;
    std::map<int, std::unique_ptr<QSocketNotifier>> Clients;

    ~TImpl() {
        for (auto& [fd, notifier] : Clients)
            ::close(fd);
        Clients.clear();
        Listening.reset();
        if (ListenFd >= 0) {
            ::close(ListenFd);
            ::unlink(SocketPath.c_str()); // ours: we hold the lock
        }
        if (LockFd >= 0)
            ::close(LockFd);
        if (FolderFd >= 0)
            ::close(FolderFd);
    }
};

TSingleInstance::TSingleInstance(const std::filesystem::path& settingsFile)
    : FImpl(std::make_unique<TImpl>()) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(settingsFile, error);
    if (error)
        canonical = std::filesystem::absolute(settingsFile, error);
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(canonical.string()),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    const std::string folder = RuntimeFolder();
    const std::string base =
        folder + "/" + kPrefix + std::to_string(::getuid()) + "-" + hash.toStdString();
    const std::string lockPath = base + ".lock";
    FImpl->SocketPath = base + ".sock";
    sockaddr_un address{};
    if (!SocketAddress(FImpl->SocketPath, address)) {
        // Too long for a socket's address (a deep runtime folder): on Linux the
        // folder is reached through a descriptor of it, held for the whole run.
#ifdef O_PATH
        FImpl->FolderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
        if (FImpl->FolderFd < 0 ||
            !SocketAddress("/proc/self/fd/" + std::to_string(FImpl->FolderFd) + "/" +
                               fs::path(FImpl->SocketPath).filename().string(),
                           address))
            return; // every copy runs on its own
    }
    FImpl->LockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (FImpl->LockFd < 0)
        return;
    if (::flock(FImpl->LockFd, LOCK_EX | LOCK_NB) == 0) {
        FOthers = CountOthers(folder, lockPath);
        // Only the lock's holder binds, so a socket left there is a dead copy's.
        ::unlink(FImpl->SocketPath.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0) {
            ::close(fd);
            return;
        }
        FImpl->ListenFd = fd;
        FImpl->Listening = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(FImpl->Listening.get(), &QSocketNotifier::activated, this, [this] {
            for (;;) {
                const int client =
                    ::accept4(FImpl->ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    return;
                if (FImpl->Clients.size() >= kMaxClients) {
                    ::close(client);
                    continue;
                }
                auto notifier = std::make_unique<QSocketNotifier>(client, QSocketNotifier::Read);
                connect(notifier.get(), &QSocketNotifier::activated, this, [this, client] {
                    char request[64];
                    const ssize_t n = ::recv(client, request, sizeof request, 0);
                    if (n < 0 && (errno == EAGAIN || errno == EINTR))
                        return;
                    if (n > 0 && std::string(request, static_cast<std::size_t>(n)).find("raise") !=
                                     std::string::npos) {
                        if (OnRaise)
                            OnRaise();
                        [[maybe_unused]] const ssize_t sent =
                            ::send(client, "ok\n", 3, MSG_NOSIGNAL);
                    }
                    // One request per connection: done with it (or it was not one).
                    const auto it = FImpl->Clients.find(client);
                    if (it != FImpl->Clients.end()) {
                        it->second->setEnabled(false);
                        it->second.release()->deleteLater();
                        FImpl->Clients.erase(it);
                    }
                    ::close(client);
                });
                FImpl->Clients.emplace(client, std::move(notifier));
            }
        });
        return;
    }
    if (errno != EWOULDBLOCK)
        return;
    // Another copy holds these settings. It listens from just after it took the
    // lock; until then the socket is missing or refuses, so try a little longer.
    FFirst = false;
    ::close(FImpl->LockFd);
    FImpl->LockFd = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
    int fd = -1;
    while (std::chrono::steady_clock::now() < until) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0)
        return;
    if (::send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6) {
        pollfd p{fd, POLLIN, 0};
        char answer[8];
        FAsked = ::poll(&p, 1, kAnswerMs) == 1 && ::recv(fd, answer, sizeof answer, 0) > 0 &&
                 answer[0] == 'o';
    }
    ::close(fd);
}

TSingleInstance::~TSingleInstance() = default;

void TSingleInstance::Publish(QWidget&) {} // the first raises itself on request

} // namespace lumetra
