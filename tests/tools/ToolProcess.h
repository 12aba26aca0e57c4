/*
 * Runs a program in a child process and gathers what it writes to its two output streams in a pair
 * of strings. The constructor makes the pipes and forks; after that everything happens on the
 * caller's thread, so the strings grow only during a call that reads. The waiting calls share one
 * polling loop, which appends to the strings and then asks a predicate whether to stop. Waiting
 * for the exit also reaps the child and records that, so that the destructor kills and reaps just
 * a child not yet waited for.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra::test {

// A program run with its standard output and error read by the caller (tests
// and benchmarks of lumetra-render --follow).
class TTool {
  public:
    TTool(const char* program, const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe");
        FPid = fork();
        if (FPid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            // Descriptors 1 and 2 are copies by now and stay open across execv; the four originals
            // are no longer needed.
            for (const int fd : {out[0], out[1], err[0], err[1]})
                close(fd);
            std::vector<char*> argv{const_cast<char*>(program)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // inherited from the parent, and Wait then returns 127.
            _exit(127);
        }
        // While the parent held a write end, the pipe would never report its end, even after the
        // child had gone.
        close(out[1]);
        close(err[1]);
        FOut = out[0];
        FErr = err[0];
    }
    ~TTool() {
        // A reaped pid may be given to another process, so it must not be signalled after Wait.
        if (FPid > 0 && !FExited) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
        close(FOut);
        close(FErr);
    }

    // Reads what the tool writes until `done()` holds or it closes both; false
    // when `limit` (a safety time-out) passed first.
    template <typename Done>
    bool ReadUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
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
            // A hang-up can be reported while bytes are still in the pipe, so a round that read
            // something goes on to another one.
            if (!open && (fds[0].revents & POLLHUP) && (fds[1].revents & POLLHUP))
                return done();
        }
        return true;
    }
    bool ReadUntilOut(const std::string& tail) {
        // Searches all the output so far, so text that arrived before the call counts too.
        return ReadUntil([&] { return Out.find(tail) != std::string::npos; });
    }

    // Its exit status once it ended (all it wrote read), -1 when killed.
    int Wait() {
        // Never satisfied, so it reads until both pipes close or the default limit passes. Reading
        // comes before waitpid because a child blocked on a full pipe would not exit.
        ReadUntil([] { return false; });
        int status = 0;
        waitpid(FPid, &status, 0);
        FExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(FPid, sig); }
    pid_t Pid() const { return FPid; }

    std::string Out, Err;

  private:
    pid_t FPid = -1;
    int FOut = -1, FErr = -1;
    bool FExited = false;
};

} // namespace lumetra::test
