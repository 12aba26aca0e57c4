// lumetra-render --journal DIR --follow --text [--timestamps] -, against a
// journal the real history writes while the tool runs: every line printed after
// it started, exactly once and in order, through clears, a program start and
// segments dropped from the front; SIGTERM ends it with exit 0 after it wrote
// what the files held; a removed folder ends it with a message; and --follow
// outside its use is a usage error.
#include "engine/TextCodec.h"
#include "journal/HistoryFixture.h"
#include "journal/JournalTimes.h"

#include "RenderRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// lumetra-render run with its standard output and error read by the test.
class TTool {
  public:
    explicit TTool(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe");
        FPid = fork();
        if (FPid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (const int fd : {out[0], out[1], err[0], err[1]})
                close(fd);
            std::vector<char*> argv{const_cast<char*>(LUMETRA_RENDER_EXE)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(LUMETRA_RENDER_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        FOut = out[0];
        FErr = err[0];
    }
    ~TTool() {
        if (FPid > 0 && !FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        close(FOut);
        close(FErr);
    }

    // Reads what the tool writes until `done()` holds or it closes both; false
    // when the safety time-out passed first.
    template <typename Done> bool ReadUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                return false;
            if (poll(fds, 2, static_cast<int>(left)) < 0)
                return false;
            bool open = false;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[65536];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? Out : Err).append(buffer, static_cast<std::size_t>(n));
                    open = true;
                } else if (n == 0) {
                    fds[i].fd = -1;
                }
            }
            if (!open && (fds[0].revents & POLLHUP) && (fds[1].revents & POLLHUP))
                return done();
        }
        return true;
    }
    bool ReadUntilOut(const std::string& tail) {
        return ReadUntil([&] { return Out.find(tail) != std::string::npos; });
    }

    // Its exit status once it ended (all it wrote read), -1 when killed.
    int Wait() {
        ReadUntil([] { return false; });
        int status = 0;
        waitpid(FPid, &status, 0);
        FExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(FPid, sig); }

    std::string Out, Err;

  private:
    pid_t FPid = -1;
    int FOut = -1, FErr = -1;
    bool FExited = false;
};

std::vector<std::string> FollowArgs(const std::filesystem::path& folder, bool timestamps) {
    std::vector<std::string> args{"--journal", folder.string(), "--follow", "--text"};
    if (timestamps)
        args.push_back("--timestamps");
    args.push_back("-");
    return args;
}

constexpr std::uint64_t kDay = 1798106400000ull; // 2026-12-24 10:00 UTC

TEST(RenderFollow, EveryLineOnceInOrderThroughRotationAndSigtermEndsIt) {
    const struct {
        const char* Name;
        bool Timestamps;
    } cases[] = {{"text", false}, {"timestamps", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto now = std::make_shared<std::uint64_t>(kDay);
        TJournalOptions o;
        o.Folder = Scratch(std::string("render-follow-") + c.Name);
        o.SegmentBytes = 8 * 1024;
        o.LimitBytes = 32 * 1024;
        o.FlushMs = 20;
        o.Clock = [now] { return *now; };
        std::optional<THistory> history(std::in_place, o, Glyphs());
        int number = 0;
        std::string expected;
        const auto print = [&](int lines) {
            for (int i = 0; i < lines; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, "LINE %05d", number++);
                const auto bytes = EncodeText(text, 8, false);
                for (const std::uint8_t b : *bytes)
                    history->Byte(b);
                if (c.Timestamps)
                    expected += FormatLocalTime(*now) + " ";
                expected += std::string(text) + "\n";
            }
        };
        print(50); // before the tool starts: not in its output
        history->Journal()->Flush();
        TTool tool(FollowArgs(o.Folder, c.Timestamps));
        ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }))
            << tool.Err;
        expected.clear();
        // Batches well inside the size limit, each waited for in the output: no
        // segment can be dropped before the tool has read it.
        for (int batch = 0; batch < 50; ++batch) {
            *now += 1000;
            if (batch == 15) {
                history->Clear();
                expected += '\f';
            }
            if (batch == 30) {
                history.reset(); // the program ends and starts again
                history.emplace(o, Glyphs());
                expected += '\f';
            }
            print(80);
            ASSERT_TRUE(tool.ReadUntilOut(expected.substr(expected.size() - 12)))
                << "batch " << batch << ": " << tool.Err;
        }
        EXPECT_GT(TJournalFiles(o.Folder).Begin(), 0u) << "no segment was dropped";
        // Written out, then SIGTERM: the tool writes it before it ends.
        *now += 1000;
        print(40);
        history->Journal()->Flush();
        tool.Signal(SIGTERM);
        EXPECT_EQ(tool.Wait(), 0) << tool.Err;
        EXPECT_TRUE(tool.Out == expected) << "the output differs from what was printed";
        EXPECT_EQ(tool.Err.find("dropped"), std::string::npos) << tool.Err;
    }
}

TEST(RenderFollow, TheFolderRemovedEndsItWithAMessage) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-removed");
    o.FlushMs = 20;
    std::optional<THistory> history(std::in_place, o, Glyphs());
    history->Journal()->Flush();
    TTool tool(FollowArgs(o.Folder, false));
    ASSERT_TRUE(tool.ReadUntil([&] { return tool.Err.find("following") != std::string::npos; }));
    const auto bytes = EncodeText("LAST", 8, false);
    for (const std::uint8_t b : *bytes)
        history->Byte(b);
    ASSERT_TRUE(tool.ReadUntilOut("LAST\n"));
    history.reset();
    std::filesystem::remove_all(o.Folder);
    EXPECT_EQ(tool.Wait(), 1);
    EXPECT_NE(tool.Err.find("is gone"), std::string::npos) << tool.Err;
    EXPECT_EQ(tool.Out, "LAST\n");
}

TEST(RenderFollow, FollowGoesWithTheJournalTextAndStandardOutput) {
    TJournalOptions o;
    o.Folder = Scratch("render-follow-usage");
    { THistory history(o, Glyphs()); }
    const std::string journal = "--journal \"" + o.Folder.string() + "\" ";
    const struct {
        const char* Name;
        std::string Args;
        int Exit;
    } cases[] = {
        {"without_text", journal + "--follow -", 2},
        {"without_journal", "--follow --text - -", 2},
        {"into_a_file", journal + "--follow --text out.txt", 2},
        {"with_all", journal + "--follow --text --all -", 2},
        {"with_since", journal + "--follow --text --since 2026-12-24 -", 2},
        {"no_journal", "--journal \"" + (o.Folder / "none").string() + "\" --follow --text -", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Render(c.Args + " </dev/null"), c.Exit);
    }
}

} // namespace
