// The shared output writer against what may be under a name: files, links,
// devices, FIFOs and sockets, made in the test's own folder.
#include "printout/OutputFile.h"
#include "support/FileSizeLimit.h"
#include "support/OutputNodes.h"
#include "support/SharedFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumetra;
using lumetra::test::NodeKind;
using lumetra::test::TNodeReader;
namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// More than a pipe holds, so that a FIFO's reader must keep up with the writer.
std::string NewContents() {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

class OutputFileTest : public ::testing::Test {
  protected:
    OutputFileTest() {
        const fs::path base = fs::temp_directory_path();
        // Short: a socket's name has room for little more than 100 bytes.
        dir = base / ("out-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A temporary folder of this test's own, so that what other tests running
        // beside it stage there is not taken for what this one left.
        if (const char* old = std::getenv("TMPDIR"))
            oldTemp = old;
        staging = base / ("staging-" + std::to_string(::getpid()));
        fs::remove_all(staging);
        fs::create_directories(staging);
        ::setenv("TMPDIR", staging.c_str(), 1);
    }
    ~OutputFileTest() override {
        if (oldTemp)
            ::setenv("TMPDIR", oldTemp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        fs::remove_all(dir);
        fs::remove_all(staging);
    }
    // What a writer leaves in the temporary folder.
    std::set<std::string> Staged() const {
        std::set<std::string> staged;
        for (const std::string& name : Names(staging))
            if (name.starts_with("lumetra-output-"))
                staged.insert(name);
        return staged;
    }
    fs::path dir;
    fs::path staging;
    std::optional<std::string> oldTemp;
};

// How the new contents reach the writer: as bytes, or written by another piece of
// code into the file whose name the writer gives (as Qt's PDF printer does).
enum class TFeed { Bytes, ByName };

void Feed(TOutputFile& out, TFeed feed, const std::string& data) {
    if (feed == TFeed::Bytes) {
        out.Write(data.data(), data.size() / 2);
        out.Write(data.data() + data.size() / 2, data.size() - data.size() / 2);
        return;
    }
    std::ofstream file(out.StagingName(), std::ios::binary | std::ios::trunc);
    file << data;
    file.close();
    ASSERT_TRUE(file.good());
}

} // namespace

TEST_F(OutputFileTest, EachKindOfTargetIsWrittenAsWhatItIsAndStaysIt) {
    struct TCase {
        const char* Name;
        // Makes what is under out.bin; returns what reads the new contents, if a reader does.
        std::function<std::unique_ptr<TNodeReader>(const fs::path& out)> Make;
        std::string KindAfter;             // under out.bin afterwards
        std::set<std::string> NamesAfter;  // in the folder afterwards
        const char* WrittenFile = nullptr; // holds the new contents afterwards
    };
    const bool root = ::geteuid() == 0;
    const TCase cases[] = {
        {"a new name", [](const fs::path&) { return nullptr; }, "file", {"out.bin"}, "out.bin"},
        {"a file",
         [](const fs::path& out) {
             Put(out, "old");
             return nullptr;
         },
         "file",
         {"out.bin"},
         "out.bin"},
        {"a link to a file",
         [&](const fs::path& out) {
             fs::create_directory(dir / "sub");
             Put(dir / "sub" / "real.bin", "old");
             fs::create_symlink("sub/real.bin", out);
             return nullptr;
         },
         "link",
         {"out.bin", "sub"},
         "sub/real.bin"},
        {"a link to a link to a file",
         [&](const fs::path& out) {
             Put(dir / "real.bin", "old");
             fs::create_symlink(dir / "real.bin", dir / "middle.bin");
             fs::create_symlink("middle.bin", out);
             return nullptr;
         },
         "link",
         {"out.bin", "middle.bin", "real.bin"},
         "real.bin"},
        {"a link to nothing yet",
         [&](const fs::path& out) {
             fs::create_symlink("made.bin", out);
             return nullptr;
         },
         "link",
         {"out.bin", "made.bin"},
         "made.bin"},
        {"a FIFO with a reader",
         [](const fs::path& out) { return std::make_unique<TNodeReader>(out, TNodeReader::Fifo); },
         "fifo",
         {"out.bin"}},
        {"a socket with a reader",
         [](const fs::path& out) {
             return std::make_unique<TNodeReader>(out, TNodeReader::Socket);
         },
         "socket",
         {"out.bin"}},
        {"a link to a FIFO",
         [&](const fs::path& out) {
             fs::create_symlink("pipe", out);
             return std::make_unique<TNodeReader>(dir / "pipe", TNodeReader::Fifo);
         },
         "link",
         {"out.bin", "pipe"}},
        // Only root makes devices; an ordinary user's run has a FIFO in its place.
        {root ? "a null device" : "a FIFO in place of a device",
         [](const fs::path& out) -> std::unique_ptr<TNodeReader> {
             if (test::MakeNullDevice(out))
                 return nullptr;
             EXPECT_NE(::geteuid(), 0u) << "root could not make a device: " << out;
             return std::make_unique<TNodeReader>(out, TNodeReader::Fifo);
         },
         root ? "null device" : "fifo",
         {"out.bin"}},
    };
    const std::string data = NewContents();
    for (const TCase& c : cases) {
        for (const TFeed feed : {TFeed::Bytes, TFeed::ByName}) {
            SCOPED_TRACE(std::string(c.Name) + (feed == TFeed::Bytes ? ", bytes" : ", by name"));
            fs::remove_all(dir);
            fs::create_directories(dir);
            const fs::path out = dir / "out.bin";
            std::unique_ptr<TNodeReader> reader = c.Make(out);
            {
                TOutputFile file(out);
                Feed(file, feed, data);
                file.Commit();
            }
            EXPECT_EQ(NodeKind(out), c.KindAfter);
            EXPECT_EQ(Names(dir), c.NamesAfter);
            if (c.WrittenFile) {
                EXPECT_TRUE(Contents(dir / c.WrittenFile) == data);
            }
            if (reader) {
                const std::string got = reader->Received();
                EXPECT_EQ(got.size(), data.size());
                EXPECT_TRUE(got == data);
            }
            EXPECT_EQ(Staged(), std::set<std::string>());
        }
    }
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsModeAndOwnerAndOtherNamesKeepTheirs) {
    const fs::path out = dir / "out.txt";
    Put(out, "old");
    ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    // Root gives the file to another user first, whose it must stay.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t group = ::geteuid() == 0 ? 65534 : ::getegid();
    ASSERT_EQ(::chown(out.c_str(), owner, group), 0);
    WriteOutputFile(out, std::string("new"));
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_EQ(Contents(out), "new");
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);

    // A file with a second name is written in place: both names see the new contents.
    fs::create_hard_link(out, dir / "other.txt");
    WriteOutputFile(out, std::string("newer"));
    EXPECT_EQ(Contents(dir / "other.txt"), "newer");
    EXPECT_EQ(fs::hard_link_count(out), 2u);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"other.txt", "out.txt"}));
    EXPECT_EQ(Staged(), std::set<std::string>());
}

TEST_F(OutputFileTest, WhatCannotBeWrittenIsRefusedAndLeftAsItWas) {
    struct TCase {
        const char* Name;
        std::function<void(const fs::path& out)> Make;
        const char* Says;
        std::function<void(const fs::path& out)> Check;
    };
    const TCase cases[] = {
        {"a folder", [](const fs::path& out) { fs::create_directory(out); }, "Is a directory",
         [](const fs::path& out) { EXPECT_TRUE(fs::is_directory(out)); }},
        {"a read-only file",
         [](const fs::path& out) {
             Put(out, "old");
             ::chmod(out.c_str(), 0444);
         },
         "Permission denied", [](const fs::path& out) { EXPECT_EQ(Contents(out), "old"); }},
        {"in a folder that is not there", [](const fs::path&) {}, "No such file or directory",
         [](const fs::path& out) { EXPECT_FALSE(fs::exists(out.parent_path())); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path out = c.Name == std::string("in a folder that is not there")
                                 ? dir / "none" / "out.bin"
                                 : dir / "out.bin";
        c.Make(out);
        try {
            WriteOutputFile(out, std::string("new"));
            ADD_FAILURE() << "written";
        } catch (const TOutputError& e) {
            EXPECT_STREQ(e.what(), c.Says);
        }
        c.Check(out);
        EXPECT_EQ(Names(dir).size(), fs::exists(out) ? 1u : 0u);
    }
}

// A link is followed only where the system itself would follow it: in a shared
// sticky folder (as /tmp), another user's link leads no write to the file it
// names (here root's own, which only root may write), unless that user owns the
// folder; outside such folders, or the caller's own, links are followed as ever.
TEST_F(OutputFileTest, ALinkInASharedFolderIsFollowedOnlyWhereTheSystemWould) {
    if (!test::MayMakeOthersLinks())
        GTEST_SKIP() << "only root can make another user's link (CI runs this as root)";
    const uid_t self = ::geteuid();
    const uid_t other = test::kOtherUser;
    const struct {
        const char* Name;
        mode_t FolderMode;
        uid_t FolderOwner;
        uid_t LinkOwner;
        bool ToNothing;     // a link to a name nothing has yet
        bool ThroughMyLink; // the name written is the caller's own link to the shared one
        bool Followed;
    } cases[] = {
        {"another user's link in a sticky folder everyone writes", 01777, self, other, false, false,
         false},
        {"another user's link to nothing there", 01777, self, other, true, false, false},
        {"the caller's own link to it, then another user's there", 01777, self, other, false, true,
         false},
        {"the caller's own link there", 01777, other, self, false, false, true},
        {"the folder owner's link there", 01777, other, other, false, false, true},
        {"another user's link in a folder everyone writes, not sticky", 0777, self, other, false,
         false, true},
        {"another user's link in a sticky folder only its group writes", 01775, self, other, false,
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path shared = dir / "shared";
        ASSERT_EQ(test::MakeSharedFolder(shared, c.FolderMode, c.FolderOwner), "");
        // The caller's own file outside the shared folder, which only it may write.
        const fs::path secret = dir / (c.ToNothing ? "made.bin" : "secret.bin");
        if (!c.ToNothing) {
            Put(secret, "the caller's own");
            ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        }
        ASSERT_EQ(test::MakeLinkOf(c.LinkOwner, secret, shared / "report.bin"), "");
        fs::path out = shared / "report.bin";
        if (c.ThroughMyLink) {
            out = dir / "mine.bin";
            fs::create_symlink(shared / "report.bin", out);
        }
        const std::set<std::string> before = Names(dir), sharedBefore = Names(shared);
        try {
            WriteOutputFile(out, std::string("new"));
            EXPECT_TRUE(c.Followed) << "written through another user's link";
        } catch (const TOutputError& e) {
            EXPECT_FALSE(c.Followed) << e.what();
            EXPECT_STREQ(e.what(), "it is another user's link in a shared folder (sticky and "
                                   "writable by all), which is not followed");
        }
        EXPECT_EQ(NodeKind(shared / "report.bin"), "link");
        EXPECT_EQ(fs::read_symlink(shared / "report.bin"), secret);
        if (c.Followed) {
            EXPECT_EQ(Contents(secret), "new");
            continue;
        }
        // Nothing written, nothing made: not beside the file, not in the folder.
        EXPECT_EQ(Names(dir), before);
        EXPECT_EQ(Names(shared), sharedBefore);
        if (!c.ToNothing) {
            EXPECT_EQ(Contents(secret), "the caller's own");
            struct stat info {};
            ASSERT_EQ(::stat(secret.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_EQ(info.st_uid, self);
        }
        EXPECT_EQ(Staged(), std::set<std::string>());
    }
}

// A failed or abandoned write leaves the old file whole and nothing beside it.
TEST_F(OutputFileTest, AFailedOrUnfinishedWriteLeavesTheOldFileWhole) {
    const fs::path out = dir / "out.bin";
    const std::string data = NewContents();
    for (const TFeed feed : {TFeed::Bytes, TFeed::ByName}) {
        SCOPED_TRACE(feed == TFeed::Bytes ? "bytes" : "by name");
        Put(out, "the previous contents");
        bool raised = false;
        try {
            const test::TFileSizeLimit limit(1000); // the write fails part way, as on a full disk
            TOutputFile file(out);
            if (feed == TFeed::Bytes) {
                file.Write(data.data(), data.size());
            } else {
                std::ofstream staged(file.StagingName(), std::ios::binary);
                staged << data;
                staged.close();
                ASSERT_FALSE(staged.good());
                throw TOutputError("the writer failed");
            }
            file.Commit();
        } catch (const TOutputError& e) {
            raised = true;
            if (feed == TFeed::Bytes) {
                EXPECT_STREQ(e.what(), "File too large");
            }
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(Contents(out), "the previous contents");
        EXPECT_EQ(Names(dir), std::set<std::string>{"out.bin"});

        {
            TOutputFile unfinished(out);
            Feed(unfinished, feed, data);
        }
        EXPECT_EQ(Contents(out), "the previous contents");
        EXPECT_EQ(Names(dir), std::set<std::string>{"out.bin"});
    }
}

// A file with other names is overwritten in place. The room for the new contents
// is taken first: a full disk fails the write before any of the old contents is
// lost, under every name.
TEST_F(OutputFileTest, AFileWithOtherNamesIsLeftWholeWhenTheDiskIsFull) {
    const fs::path out = dir / "out.bin", other = dir / "other.bin";
    const std::string data = NewContents();
    for (const TFeed feed : {TFeed::Bytes, TFeed::ByName}) {
        SCOPED_TRACE(feed == TFeed::Bytes ? "bytes" : "by name");
        fs::remove(out);
        fs::remove(other);
        Put(out, "the previous contents");
        fs::create_hard_link(out, other);
        {
            TOutputFile file(out);
            Feed(file, feed, data);
            const test::TFileSizeLimit limit(1000); // as on a full disk
            try {
                file.Commit();
                ADD_FAILURE() << "written";
            } catch (const TOutputError& e) {
                EXPECT_STREQ(e.what(), "File too large");
            }
        }
        EXPECT_EQ(Contents(out), "the previous contents");
        EXPECT_EQ(Contents(other), "the previous contents");
        EXPECT_EQ(Names(dir), (std::set<std::string>{"other.bin", "out.bin"}));
        EXPECT_EQ(Staged(), std::set<std::string>());
    }
}

// A caller that may not wait for a FIFO's reader (the window) is told at once
// when nothing reads it, by name or through a link, and nothing is made; with a
// reader, everything arrives, more than a pipe holds at once included.
TEST_F(OutputFileTest, AFifoThatNothingReadsIsRefusedAtOnceWhenTheCallerMayNotWait) {
    const fs::path out = dir / "out.bin";
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    fs::create_symlink("out.bin", dir / "link.bin");
    for (const char* name : {"out.bin", "link.bin"}) {
        SCOPED_TRACE(name);
        const test::TFifoWatchdog watchdog(out);
        try {
            TOutputFile file(dir / name, TFifoOpen::ReaderMustBeThere);
            ADD_FAILURE() << "opened";
        } catch (const TOutputError& e) {
            EXPECT_STREQ(e.what(), "No program is reading from this FIFO");
        }
        EXPECT_FALSE(watchdog.Fired()) << "the writer waited for a reader";
        EXPECT_EQ(Names(dir), (std::set<std::string>{"out.bin", "link.bin"}));
        EXPECT_EQ(NodeKind(out), "fifo");
    }
    const std::string data = NewContents();
    for (const TFeed feed : {TFeed::Bytes, TFeed::ByName}) {
        const fs::path read = dir / (feed == TFeed::Bytes ? "bytes.bin" : "by-name.bin");
        TNodeReader reader(read, TNodeReader::Fifo);
        {
            TOutputFile file(read, TFifoOpen::ReaderMustBeThere);
            Feed(file, feed, data);
            file.Commit();
        }
        EXPECT_TRUE(reader.Received() == data);
        EXPECT_EQ(NodeKind(read), "fifo");
    }
    EXPECT_EQ(Staged(), std::set<std::string>());
}

// For a caller that may not wait, a FIFO whose reader holds it without reading
// takes what its pipe holds and no more, written as bytes or put in place from
// the staging file, and each call returns at once; once the reader reads, the
// writing goes on from where it stopped and the reader gets all of it, once. A
// file takes everything at once and has nothing to wait on.
TEST_F(OutputFileTest, AHeldFifoTakesWhatItsPipeHoldsAndTheRestOnceItIsRead) {
    const std::string data = NewContents();
    for (const TFeed feed : {TFeed::Bytes, TFeed::ByName}) {
        SCOPED_TRACE(feed == TFeed::Bytes ? "bytes" : "by name");
        const fs::path out = dir / (feed == TFeed::Bytes ? "bytes.bin" : "by-name.bin");
        test::THeldFifo held(out);
        TOutputFile file(out, TFifoOpen::ReaderMustBeThere);
        std::size_t written = 0;
        // Until the pipe is full: the calls return, having taken what fits.
        if (feed == TFeed::Bytes) {
            written = file.WriteSome(data.data(), data.size());
            EXPECT_GT(written, 0u);
            EXPECT_LE(written, static_cast<std::size_t>(held.Capacity()));
            EXPECT_EQ(file.WriteSome(data.data() + written, data.size() - written), 0u);
        } else {
            Feed(file, feed, data);
            EXPECT_FALSE(file.CommitSome());
            EXPECT_FALSE(file.CommitSome());
        }
        EXPECT_EQ(held.Unread(), held.Capacity());
        const std::intptr_t handle = file.WaitHandle();
        ASSERT_GE(handle, 0);
        // The reader reads: the rest goes whenever the pipe has room again.
        std::optional<std::string> received;
        std::thread reader([&] { received = held.ReadToEnd(); });
        bool committed = false;
        for (int waits = 0; !committed && waits < 100000; ++waits) {
            pollfd room{static_cast<int>(handle), POLLOUT, 0};
            ASSERT_EQ(::poll(&room, 1, 60000), 1) << "the pipe never had room again";
            if (written < data.size())
                written += file.WriteSome(data.data() + written, data.size() - written);
            else
                committed = file.CommitSome();
        }
        EXPECT_TRUE(committed);
        reader.join();
        ASSERT_TRUE(received.has_value()) << "the writer did not close the FIFO";
        EXPECT_TRUE(*received == data) << received->size() << " bytes, not " << data.size();
        EXPECT_FALSE(held.Fired());
        EXPECT_EQ(NodeKind(out), "fifo");
    }
    EXPECT_EQ(Staged(), std::set<std::string>());

    TOutputFile file(dir / "file.bin", TFifoOpen::ReaderMustBeThere);
    EXPECT_EQ(file.WriteSome(data.data(), data.size()), data.size());
    EXPECT_EQ(file.WaitHandle(), -1);
    EXPECT_TRUE(file.CommitSome());
    EXPECT_TRUE(Contents(dir / "file.bin") == data);
}

// A FIFO whose reader leaves fails the write; the program goes on.
TEST_F(OutputFileTest, AReaderThatLeavesFailsTheWriteWithoutEndingTheProgram) {
    const fs::path out = dir / "out.bin";
    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
        char byte = 0;
        (void)::read(fd, &byte, 1);
        ::close(fd);
    });
    try {
        TOutputFile file(out);
        const std::string data = NewContents();
        for (int i = 0; i < 100; ++i)
            file.Write(data.data(), data.size());
        ADD_FAILURE() << "all written";
    } catch (const TOutputError& e) {
        EXPECT_STREQ(e.what(), "Broken pipe");
    }
    reader.join();
    EXPECT_EQ(NodeKind(out), "fifo");
}

// A full disk is named as such, and nothing is left on it. The test runs itself
// again inside a mount namespace of its own (unshare, as root or through a user
// namespace) with a tiny tmpfs, so that no other program sees the full disk; the
// inner run does the writing.
TEST(OutputFileOnAFullDisk, SaysNoSpaceLeftOnDeviceAndLeavesNothing) {
    if (const char* disk = std::getenv("LUMETRA_FULL_DISK")) {
        const std::string data(1 << 20, 'x');
        const fs::path out = fs::path(disk) / "out.bin";
        try {
            WriteOutputFile(out, data);
            ADD_FAILURE() << "no error raised";
        } catch (const TOutputError& e) {
            EXPECT_STREQ(e.what(), "No space left on device");
        }
        EXPECT_TRUE(fs::is_empty(disk));
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("full-disk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string command =
        "LUMETRA_FULL_DISK='" + dir.string() +
        "' unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 99; exec \"$1\" "
        "--gtest_filter=OutputFileOnAFullDisk.*' '" +
        dir.string() + "' '" + self + "' 2>&1";
    FILE* inner = ::popen(command.c_str(), "r");
    ASSERT_NE(inner, nullptr);
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, inner))
        out.append(buffer, n);
    const int status = ::pclose(inner);
    fs::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_NE(WEXITSTATUS(status), 99) << "no tmpfs in a private mount namespace: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
