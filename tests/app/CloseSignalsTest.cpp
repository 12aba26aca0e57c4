// The signals that end the program from outside (SIGTERM, SIGINT, SIGHUP): while
// the program's handler is in place each reaches it once on the UI thread, however
// many come and however fast; once it is gone (the window is gone too) a signal
// ends the program the default way, and one that came just before is not handed
// to whatever comes after.
#include "app/CloseSignals.h"
#include "support/QtHelpers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace lumetra;
using lumetra::test::PumpFor;
using lumetra::test::PumpUntil;

namespace {

// How `signal` is handled now.
void (*Disposition(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

} // namespace

TEST(CloseSignals, EachReachesTheHandlerOnceOnTheUiThread) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        int calls = 0;
        bool onUiThread = false;
        {
            const TCloseSignals handler([&] {
                ++calls;
                onUiThread = QThread::currentThread() == qApp->thread();
            });
            // Several before the event loop runs again: one close.
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(calls, 0); // not in the signal handler itself
            ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
            PumpFor(50);
            EXPECT_EQ(calls, 1);
            EXPECT_TRUE(onUiThread);
        }
        EXPECT_EQ(Disposition(signal), SIG_DFL);
    }
}

// A flood (more than the handler's pipe holds) neither blocks the signalled
// thread nor changes its errno, and closes once.
TEST(CloseSignals, AFloodNeitherBlocksNorTouchesErrno) {
    int calls = 0;
    const TCloseSignals handler([&] { ++calls; });
    for (int i = 0; i < 100000; ++i) {
        errno = EDOM;
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(errno, EDOM) << "after signal " << i;
    }
    ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
    PumpFor(50);
    EXPECT_EQ(calls, 1);
}

// After the handler went, a signal that came while it was there but had not been
// handed over is not handed to the next one.
TEST(CloseSignals, WhatCameBeforeItWentIsNotHandedOnLater) {
    int first = 0, second = 0;
    auto handler = std::make_unique<TCloseSignals>([&] { ++first; });
    ASSERT_EQ(::raise(SIGHUP), 0);
    handler.reset();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(Disposition(SIGHUP), SIG_DFL);
    handler = std::make_unique<TCloseSignals>([&] { ++second; });
    PumpFor(200); // a late hand-over would come now
    EXPECT_EQ(second, 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_TRUE(PumpUntil([&] { return second > 0; }));
    EXPECT_EQ(first, 0);
}
