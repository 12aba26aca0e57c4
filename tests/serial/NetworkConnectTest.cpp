// Connecting to a server by name (tcp://HOST:PORT): every address the name has
// is tried in turn, and a connect that nobody answers is given up, so a name
// whose first address refuses (localhost as ::1 before 127.0.0.1, the server on
// IPv4 alone) or never answers still reaches the server behind another address.
// The names come from a hosts file of the test's own: the test runs itself again
// inside a mount namespace of its own (unshare, as root or through a user
// namespace) with that file over /etc/hosts, which nothing else sees; the inner
// run does the connecting.
#include "serial/NetworkPort.h"
#include "serial/SocketLayer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

constexpr const char* kInside = "LUMETRA_HOSTS_NAMESPACE";

// The hosts file of the inner run.
constexpr const char* kHosts = "::1 localhost\n"
                               "127.0.0.1 localhost\n"
                               "127.0.0.1 lumetra-silent\n"
                               "127.0.0.2 lumetra-silent\n";

// A TCP socket of the test's own bound to `address` (any port when it names 0),
// listening with room for `backlog` connections unless `backlog` is negative: a
// bound socket that does not listen refuses every connect.
struct TBound {
    TBound(const TSocketAddress& address, int backlog) {
        const auto* raw = reinterpret_cast<const sockaddr*>(address.Bytes.data());
        Fd = ::socket(raw->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Ok = Fd >= 0 && ::bind(Fd, raw, address.Size) == 0 &&
             (backlog < 0 || ::listen(Fd, backlog) == 0);
        sockaddr_storage bound{};
        socklen_t size = sizeof bound;
        if (Ok && ::getsockname(Fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
            Port = ntohs(bound.ss_family == AF_INET6
                             ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                             : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    ~TBound() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TBound(const TBound&) = delete;
    TBound& operator=(const TBound&) = delete;
    int Fd = -1;
    bool Ok = false;
    std::uint16_t Port = 0;
};

// The same address with another port.
TSocketAddress WithPort(const std::string& host, std::uint16_t port) {
    TSocketAddress address;
    EXPECT_TRUE(SocketNumericAddress(host, port, address)) << host;
    return address;
}

// The host part of "127.0.0.1:9100" or "[::1]:9100".
std::string HostOf(const TSocketAddress& address) {
    std::string text = SocketAddressText(address);
    text.erase(text.rfind(':'));
    if (text.starts_with('['))
        text = text.substr(1, text.size() - 2);
    return text;
}

// Fills the accept queue of the listener at `address` (made with a backlog of 0):
// one connection that nobody accepts. Later connects to it are not answered; the
// kernel drops their SYNs while the queue is full.
int FillBacklog(const TSocketAddress& address) {
    const auto* raw = reinterpret_cast<const sockaddr*>(address.Bytes.data());
    const int fd = ::socket(raw->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    EXPECT_GE(fd, 0);
    if (::connect(fd, raw, address.Size) != 0) {
        EXPECT_EQ(errno, EINPROGRESS) << std::strerror(errno);
    }
    pollfd p{fd, POLLOUT, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1) << "the first connection was not taken into the queue";
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return fd;
}

// The inner run: each name's first address refuses or never answers; the server
// is behind its second one.
void ConnectThroughTheSecondAddress() {
    const struct {
        const char* Name;
        const char* Host;
        bool Answers; // whether the first address answers at all (with a refusal)
    } cases[] = {
        {"the first address refuses", "localhost", true},
        {"the first address never answers", "lumetra-silent", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TSocketAddress> found;
        std::string why;
        ASSERT_TRUE(SocketResolve(c.Host, 9, found, why)) << why;
        ASSERT_EQ(found.size(), 2u);
        const std::string first = HostOf(found[0]), second = HostOf(found[1]);
        SCOPED_TRACE(std::string(c.Host) + " is " + first + ", then " + second);
        ASSERT_NE(first, second);
        if (std::string(c.Host) == "localhost") {
            EXPECT_EQ(first, "::1") << "the resolver put IPv6 last";
        }
        // The server on the second address; on the first, at the same port, a
        // socket that refuses, or a listener whose queue is full.
        // (A port free on the second address may be taken on the first: another.)
        std::unique_ptr<TBound> server, blocker;
        for (int tries = 0; tries < 20 && !(blocker && blocker->Ok); ++tries) {
            server = std::make_unique<TBound>(WithPort(second, 0), 4);
            ASSERT_TRUE(server->Ok) << std::strerror(errno);
            blocker = std::make_unique<TBound>(WithPort(first, server->Port), c.Answers ? -1 : 0);
        }
        ASSERT_TRUE(blocker->Ok) << first << ":" << server->Port << ": " << std::strerror(errno);
        const std::uint16_t at = server->Port;
        int filler = -1;
        if (!c.Answers)
            filler = FillBacklog(WithPort(first, at));

        const std::string name = "tcp://" + std::string(c.Host) + ":" + std::to_string(at);
        TPortReport report;
        TNetworkPort port({.Name = name, .Baud = 9600}, report, 20);
        why = port.Open();
        ASSERT_TRUE(why.empty()) << why;
        TWakeupPipe waker;
        // A connect left unanswered is given up after kConnectTimeoutMs: the
        // safety net is far beyond that.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!port.Linked() && std::chrono::steady_clock::now() < end)
            port.Wait(waker, 50);
        ASSERT_TRUE(port.Linked()) << port.Label();
        EXPECT_EQ(port.Label(), "connected to " + std::string(c.Host) + ":" + std::to_string(at));
        TSocketAddress peer;
        const TSocket accepted = SocketAcceptNow(server->Fd, 20000, peer);
        ASSERT_NE(accepted, kInvalidSocket);
        const std::vector<std::uint8_t> sent = {43, 44, 10};
        ASSERT_TRUE(SocketSendAll(accepted, sent.data(), sent.size()));
        std::vector<std::uint8_t> got;
        while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
            if (!port.Wait(waker, 50))
                continue;
            std::uint8_t buffer[16];
            std::uint32_t n = 0, queued = 0;
            if (port.Read(buffer, sizeof buffer, n, queued))
                got.insert(got.end(), buffer, buffer + n);
        }
        EXPECT_EQ(got, sent);
        SocketClose(accepted);
        if (filler >= 0)
            ::close(filler);
    }
}

} // namespace

TEST(NetworkConnect, EachAddressOfTheNameIsTriedAndAnUnansweredConnectIsGivenUp) {
    if (std::getenv(kInside)) {
        ConnectThroughTheSecondAddress();
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("hosts-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path hosts = dir / "hosts";
    std::ofstream(hosts) << kHosts;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command =
        std::string(kInside) +
        "=1 unshare -rm sh -c 'mount --bind \"$0\" /etc/hosts || exit 99; exec \"$1\" "
        "--gtest_filter=NetworkConnect.*' '" +
        hosts.string() + "' '" + self + "' 2>&1";
    FILE* inner = ::popen(command.c_str(), "r");
    ASSERT_NE(inner, nullptr);
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, inner))
        out.append(buffer, n);
    const int status = ::pclose(inner);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_NE(WEXITSTATUS(status), 99) << "no hosts file of our own in a mount namespace: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
