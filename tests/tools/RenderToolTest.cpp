#include "engine/PrintStream.h"
#include "qtimage/PaperImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#ifndef _WIN32
#include "support/OutputNodes.h"
#include "support/SharedFolder.h"
#include "support/Unprivileged.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <sys/wait.h>
#endif

using namespace lumetra;

namespace {

struct TRun {
    int Status = -1;
    std::string Stderr;
};

// Runs lumetra-render with a shell command line; stderr is captured.
TRun Render(const QString& args, const QString& dir) {
    const QString errFile = dir + "/stderr.txt";
    const std::string cmd =
        (QStringLiteral("\"%1\" %2 2>\"%3\"").arg(LUMETRA_RENDER_EXE, args, errFile)).toStdString();
    TRun run;
    // A file left by an earlier run must not stand for this one's.
    QFile::remove(errFile);
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that starts with one.
    const std::string line = "\"" + cmd + "\"";
    // cmd.exe's code for a program it could not start: under Wine on a busy
    // machine that happens now and then, and it says nothing about the tool.
    constexpr int kNotStarted = 9009;
#else
    const std::string line = cmd;
    constexpr int kNotStarted = -1; // the shell's own failure: never retried
#endif
    int raw = std::system(line.c_str());
    for (int retry = 0; retry < 2 && raw == kNotStarted && kNotStarted != -1; ++retry)
        raw = std::system(line.c_str());
#ifdef _WIN32
    run.Status = raw; // the command's own exit code
#else
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly))
        run.Stderr = err.readAll().toStdString();
    return run;
}

QByteArray Listing() {
    QByteArray s;
    const char* lines[] = {"\x2B\x2C\x2D", "\x21\x22\x23\x24", "\x5E\x5F\x58"};
    for (const char* line : lines)
        s += QByteArray("\x1B\xF7") + line + "\n";
    return s;
}

void Write(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(RenderTool, ReproducesTheEnginePaperExactly) {
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    for (const char* height : {"529", "100"}) {
        SCOPED_TRACE(height);
        const TRun run = Render(QStringLiteral("--height %1 \"%2\" \"%3\"")
                                    .arg(height, dir.filePath("in.bin"), dir.filePath("out.bmp")),
                                dir.path());
        ASSERT_EQ(run.Status, 0) << run.Stderr;

        const TGlyphSheet sheet;
        TPaperStrip paper(std::stoi(height));
        TPrintStream stream(sheet, paper);
        stream.ResetStream();
        paper.ClearPaper();
        for (char b : Listing())
            stream.ProcessByte(static_cast<std::uint8_t>(b));
        EXPECT_EQ(QImage(dir.filePath("out.bmp")).convertToFormat(QImage::Format_RGB32),
                  PaperToImage(paper).convertToFormat(QImage::Format_RGB32));
    }
}

TEST(RenderTool, ReadsStandardInput) {
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    const TRun run = Render(
        QStringLiteral("- \"%1\" < \"%2\"").arg(dir.filePath("a.png"), dir.filePath("in.bin")),
        dir.path());
    ASSERT_EQ(run.Status, 0) << run.Stderr;
    const TRun again =
        Render(QStringLiteral("\"%1\" \"%2\"").arg(dir.filePath("in.bin"), dir.filePath("b.png")),
               dir.path());
    ASSERT_EQ(again.Status, 0);
    EXPECT_EQ(QImage(dir.filePath("a.png")), QImage(dir.filePath("b.png")));
}

TEST(RenderTool, ErrorsGiveOneLineTheRightStatusAndNoOutput) {
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    const QString in = "\"" + dir.filePath("in.bin") + "\"";
    const QString out = "\"" + dir.filePath("out.bmp") + "\"";
    struct Case {
        QString args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--bogus " + in + " " + out, 2, "unknown option"},
        {"--height 23 " + in + " " + out, 2, "--height"},
        {"--height 1000001 " + in + " " + out, 2, "--height"},
        {"--height abc " + in + " " + out, 2, "--height"},
        {"--height", 2, "--height"},
        {in, 2, "INPUT and OUTPUT"},
        {in + " \"" + dir.filePath("out.jpg") + "\"", 2, ".bmp or .png"},
        {"\"" + dir.filePath("missing.bin") + "\" " + out, 1, "missing.bin"},
        {in + " \"" + dir.filePath("nowhere/out.bmp") + "\"", 1, "nowhere/out.bmp"},
        {"--text --sheet " + in + " " + out, 2, "one of --text, --sheet and --raw"},
        {"--raw --pdf x.pdf " + in + " " + out, 2, "--raw and --pdf"},
        {"--sheet " + in + " \"" + dir.filePath("out.txt") + "\"", 2, ".bmp or .png"},
        {"--journal \"" + dir.path() + "\" " + in + " " + out, 2, "OUTPUT alone"},
        {"--journal \"" + dir.filePath("none") + "\" " + out, 1, "no journal in"},
#ifndef _WIN32
        // A closed standard input is not an empty stream (a POSIX shell's "<&-").
        {"- " + out + " <&-", 1, "cannot read standard input"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.toStdString());
        const TRun run = Render(c.args, dir.path());
        EXPECT_EQ(run.Status, c.status);
        EXPECT_NE(run.Stderr.find(c.says), std::string::npos) << run.Stderr;
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_FALSE(QFile::exists(dir.filePath("out.bmp")));
    }
    const TRun help = Render("--help", dir.path());
    EXPECT_EQ(help.Status, 0);
}

// An input that cannot be read says why, for a file and for --journal's folder
// alike: it is not there, it is the wrong kind, or it may not be read.
TEST(RenderTool, SaysWhyAnInputCannotBeRead) {
#ifndef _WIN32
    const bool unprivileged = test::InUnprivilegedRun();
#else
    const bool unprivileged = false;
#endif
    const QString base =
        unprivileged
            ? QString::fromLocal8Bit(std::getenv("LUMETRA_TEST_DIR"))
            : QDir::temp().filePath(
                  QStringLiteral("render-unreadable-%1").arg(QCoreApplication::applicationPid()));
    QDir dir(base);
    const QString out = " \"" + dir.filePath("out.png") + "\"";
    const auto quoted = [&](const char* name) { return "\"" + dir.filePath(name) + "\""; };
    struct Case {
        const char* Name;
        QString Args;
        std::string Says;
    };
    std::vector<Case> cases = {
        {"a missing file", quoted("nosuch.bin") + out, "nosuch.bin': no such file"},
        {"a file in a missing folder", quoted("nowhere/in.bin") + out, "in.bin': no such file"},
        {"a folder", quoted("a folder") + out, "a folder': it is a folder"},
        {"--text of a folder", "--text " + quoted("a folder") + " -", "a folder': it is a folder"},
        {"a missing journal folder", "--journal " + quoted("nosuch") + out,
         "nosuch': no such folder"},
        {"a journal that is a file", "--journal " + quoted("in.bin") + out,
         "in.bin': it is a file, not a folder"},
    };
#ifndef _WIN32
    // Only an ordinary user is refused what the modes forbid (root reads anything).
    cases.push_back(
        {"no permission", quoted("locked.bin") + out, "locked.bin': no permission to read it"});
    cases.push_back({"a journal folder without permission", "--journal " + quoted("locked") + out,
                     "locked': no permission to read it"});
#endif
    if (!unprivileged) {
        dir.removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.filePath("a folder")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("locked")));
        Write(dir.filePath("in.bin"), Listing());
        Write(dir.filePath("locked.bin"), Listing());
#ifndef _WIN32
        for (const char* name : {"", "/locked.bin", "/locked", "/a folder", "/in.bin"})
            ASSERT_EQ(::chown((base + name).toLocal8Bit().constData(), test::UnprivilegedUid(),
                              test::UnprivilegedGid()),
                      0);
        ASSERT_EQ(::chmod(dir.filePath("locked.bin").toLocal8Bit().constData(), 0), 0);
        ASSERT_EQ(::chmod(dir.filePath("locked").toLocal8Bit().constData(), 0), 0);
#endif
    }
    const auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            const TRun run = Render(c.Args, base);
            EXPECT_EQ(run.Status, 1);
            EXPECT_NE(run.Stderr.find(c.Says), std::string::npos) << run.Stderr;
            EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
            EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));
        }
    };
#ifndef _WIN32
    test::RunUnprivileged(check, {{"LUMETRA_TEST_DIR", base.toStdString()}});
#else
    check();
#endif
    if (!unprivileged) {
#ifndef _WIN32
        ::chmod(dir.filePath("locked").toLocal8Bit().constData(), 0700);
#endif
        dir.removeRecursively();
    }
}

namespace {

// A listing long enough that printing it to PDF takes seconds.
QByteArray LongListing(int lines) {
    QByteArray s;
    for (int i = 0; i < lines; ++i) {
        s += "\x1B\xF7";
        for (int j = 0; j < 20; ++j)
            s += static_cast<char>(32 + (i * 7 + j * 13) % 64);
        s += '\n';
    }
    return s;
}

// The names of the files in `dir`, sorted, separated by spaces.
std::string FilesIn(const QString& dir) {
    return QDir(dir)
        .entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)
        .join(' ')
        .toStdString();
}

} // namespace

// The PDF appears only once it and the image are complete: not when the image
// cannot be written, and not when the tool is stopped halfway.
TEST(RenderTool, PdfIsWrittenWholeOrNotAtAll) {
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    const TRun failed = Render(
        QStringLiteral("--pdf \"%1\" \"%2\" \"%3\"")
            .arg(dir.filePath("ok.pdf"), dir.filePath("in.bin"), dir.filePath("nowhere/out.png")),
        dir.path());
    EXPECT_EQ(failed.Status, 1) << failed.Stderr;
    EXPECT_EQ(FilesIn(dir.path()), "in.bin stderr.txt");

    Write(dir.filePath("long.bin"), LongListing(100000));
    QProcess render;
    render.start(LUMETRA_RENDER_EXE, {"--dpi", "2400", "--pdf", dir.filePath("long.pdf"),
                                      dir.filePath("long.bin"), dir.filePath("long.png")});
    ASSERT_TRUE(render.waitForStarted());
    bool writing = false;
    for (int i = 0; i < 3000 && !writing && render.state() == QProcess::Running; ++i) {
        for (const QFileInfo& f : QDir(dir.path()).entryInfoList({"long.pdf*"}, QDir::Files))
            writing = writing || f.size() > 0;
        if (!writing)
            QThread::msleep(10);
    }
    ASSERT_TRUE(writing) << "the PDF was never begun";
#ifdef _WIN32
    // A console program has no window to take WM_CLOSE: it can only be killed,
    // which leaves it no time to remove its temporary file. No PDF all the same.
    render.kill();
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitStatus(), QProcess::CrashExit) << "it finished before it was stopped";
    EXPECT_FALSE(QFile::exists(dir.filePath("long.pdf"))) << FilesIn(dir.path());
    EXPECT_FALSE(QFile::exists(dir.filePath("long.png"))) << FilesIn(dir.path());
#else
    render.terminate();
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitStatus(), QProcess::CrashExit) << "it finished before it was stopped";
    EXPECT_EQ(FilesIn(dir.path()), "in.bin long.bin stderr.txt");
#endif
}

#ifndef _WIN32
// Every kind of output to a device, a FIFO or a link: the device stays a device,
// the FIFO's reader gets what a file would have, and the link stays a link to
// the file that now holds the output. No file is made beside any of them.
TEST(RenderTool, AnOutputThatIsADeviceAFifoOrALinkStaysWhatItIs) {
    namespace fs = std::filesystem;
    using test::NodeKind;
    using test::TNodeReader;
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    const QString in = dir.filePath("in.bin");
    struct TKind {
        const char* Name;
        const char* Suffix;
        QStringList Options; // OUTPUT goes last, or after --pdf
    };
    const TKind kinds[] = {
        {"bitmap", ".bmp", {}},       {"PNG", ".png", {}},        {"sheet", ".png", {"--sheet"}},
        {"text", ".txt", {"--text"}}, {"raw", ".bin", {"--raw"}}, {"PDF", ".pdf", {"--pdf"}},
    };
    const auto run = [&](const TKind& kind, const QString& out) {
        QStringList args = kind.Options;
        if (QString(kind.Suffix) == ".pdf")
            args << out << in << dir.filePath("img.png");
        else
            args << in << out;
        QProcess render;
        render.start(LUMETRA_RENDER_EXE, args);
        EXPECT_TRUE(render.waitForFinished(120000));
        EXPECT_EQ(render.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    };
    // Whether `got` is what a regular file got (a PDF differs in its date only).
    const auto same = [](const TKind& kind, const QByteArray& got, const QByteArray& want) {
        if (QString(kind.Suffix) != ".pdf")
            return got == want;
        return got.startsWith("%PDF") && got.trimmed().endsWith("%%EOF") &&
               std::abs(got.size() - want.size()) < 200;
    };
    const bool root = ::geteuid() == 0;
    struct TTarget {
        const char* Name;
        const char* KindAfter;
        // Makes the node at `out`; returns the reader of what arrives, if any.
        std::function<std::unique_ptr<TNodeReader>(const fs::path& out)> Make;
        const char* WrittenFile; // the file beside that holds the output, if any
    };
    const TTarget targets[] = {
        // Only root makes devices; an ordinary user's run has a FIFO in its place.
        {root ? "a null device" : "a FIFO in place of a device", root ? "null device" : "fifo",
         [](const fs::path& out) -> std::unique_ptr<TNodeReader> {
             if (test::MakeNullDevice(out))
                 return nullptr;
             EXPECT_NE(::geteuid(), 0u) << "root could not make a device: " << out;
             return std::make_unique<TNodeReader>(out, TNodeReader::Fifo);
         },
         nullptr},
        {"a FIFO with a reader", "fifo",
         [](const fs::path& out) { return std::make_unique<TNodeReader>(out, TNodeReader::Fifo); },
         nullptr},
        {"a link to a file in another folder", "link",
         [](const fs::path& out) -> std::unique_ptr<TNodeReader> {
             fs::create_directory(out.parent_path() / "real");
             std::ofstream(out.parent_path() / "real" / "file") << "old";
             fs::create_symlink("real/file", out);
             return nullptr;
         },
         "real/file"},
    };
    for (const TKind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        const QString reference = dir.filePath(QString("reference") + kind.Suffix);
        run(kind, reference);
        QFile file(reference);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray want = file.readAll();
        for (const TTarget& target : targets) {
            SCOPED_TRACE(target.Name);
            const fs::path folder = fs::path(dir.path().toStdString()) / "target";
            fs::remove_all(folder);
            fs::create_directory(folder);
            const fs::path out = folder / (std::string("out") + kind.Suffix);
            std::unique_ptr<TNodeReader> reader = target.Make(out);
            std::set<std::string> before;
            for (const auto& e : fs::directory_iterator(folder))
                before.insert(e.path().filename().string());
            run(kind, QString::fromStdString(out.string()));
            EXPECT_EQ(NodeKind(out), target.KindAfter);
            std::set<std::string> after;
            for (const auto& e : fs::directory_iterator(folder))
                after.insert(e.path().filename().string());
            EXPECT_EQ(after, before);
            if (reader) {
                const std::string got = reader->Received();
                EXPECT_TRUE(same(kind, QByteArray::fromStdString(got), want)) << got.size();
            }
            if (target.WrittenFile) {
                QFile written(QString::fromStdString((folder / target.WrittenFile).string()));
                ASSERT_TRUE(written.open(QIODevice::ReadOnly));
                EXPECT_TRUE(same(kind, written.readAll(), want));
            }
        }
    }
}

// An output named in a shared sticky folder (as /tmp) that another user made a
// link to a file of the caller's: refused with one line that says why, as the
// system refuses to follow such a link, and the file stays as it was.
TEST(RenderTool, AnotherUsersLinkInASharedFolderIsNotWrittenThrough) {
    if (!test::MayMakeOthersLinks())
        GTEST_SKIP() << "only root can make another user's link (CI runs this as root)";
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), Listing());
    const std::filesystem::path shared = dir.filePath("shared").toStdString();
    ASSERT_EQ(test::MakeSharedFolder(shared, 01777, ::geteuid()), "");
    const QString secret = dir.filePath("secret.bin");
    Write(secret, "the caller's own");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const struct {
        const char* Options;
        const char* Name;
        const char* Says; // before the reason; %1: the output's name
    } cases[] = {
        {"--raw", "report.bin", "cannot write '%1': "},
        {"", "report.png", "Unable to save \"%1\": "},
    };
    for (const auto& c : cases) {
        const std::filesystem::path link = shared / c.Name;
        ASSERT_EQ(test::MakeLinkOf(test::kOtherUser, secret.toStdString(), link), "");
        const QString out = QString::fromStdString(link.string());
        SCOPED_TRACE(out.toStdString());
        const TRun run =
            Render(QStringLiteral("%1 \"%2\" \"%3\"").arg(c.Options, dir.filePath("in.bin"), out),
                   dir.path());
        EXPECT_EQ(run.Status, 1);
        const std::string says = "lumetra-render: " + QString(c.Says).arg(out).toStdString() +
                                 "it is another user's link in a shared folder";
        EXPECT_EQ(run.Stderr.find(says), 0u) << run.Stderr;
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("the caller's own"));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        for (const auto& e : std::filesystem::directory_iterator(shared))
            EXPECT_TRUE(e.is_symlink()) << e.path() << " was made";
        EXPECT_EQ(FilesIn(dir.path()), "in.bin secret.bin stderr.txt");
    }
}
#endif

// Not on Windows: the full disk is a tmpfs of the test's own, and the PDF's text
// is read back by the host's pdftotext.
#ifndef _WIN32
// A full disk is named as such, for the image and for the PDF, and nothing is
// left on it. The disk is a tiny tmpfs in a mount namespace of the test's own
// (unshare, as root or through a user namespace), so nothing else sees it.
TEST(RenderTool, FullDiskSaysNoSpaceLeft) {
    QTemporaryDir dir;
    Write(dir.filePath("in.bin"), LongListing(3000));
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    const QString disk = dir.filePath("disk");
    const QString in = dir.filePath("in.bin");
    const QStringList cases[] = {
        {"--height", "100000", in, disk + "/out.bmp"},
        {"--height", "100000", in, disk + "/out.png"},
        {"--pdf", disk + "/out.pdf", in, dir.filePath("out.png")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess run;
        // Prints the tool's status and then what it left on the disk.
        run.start("unshare",
                  QStringList{"-rm", "sh", "-c",
                              "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; shift; "
                              "\"$@\"; echo \"status $?\"; ls -A \"$0\"",
                              disk, disk, LUMETRA_RENDER_EXE} +
                      args);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(run.readAllStandardError());
        ASSERT_NE(run.exitCode(), 99)
            << "no tmpfs in a private mount namespace: " << err.toStdString();
        EXPECT_EQ(out, "status 1\n") << err.toStdString();
        EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
    }
}

// The PDF's invisible text is what --text gives for the same stream.
TEST(RenderTool, PdftotextOfThePdfIsTheTextOfTheStream) {
    if (QProcess::execute("pdftotext", {"-v"}) < 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir dir;
    QByteArray stream;
    for (int i = 0; i < 80; ++i) { // two pages
        stream += "\x1B\xF7";
        // "N STO M" in printer codes: digits are 33.., S T O are 61 62 57.
        for (char c : QByteArray::number(i))
            stream += static_cast<char>(33 + (c - '0'));
        stream += QByteArray("\x20\x3E\x3F\x3A\x20", 5);
        for (char c : QByteArray::number(i * 7 % 100))
            stream += static_cast<char>(33 + (c - '0'));
        stream += "\n";
    }
    Write(dir.filePath("in.bin"), stream);
    const QString in = "\"" + dir.filePath("in.bin") + "\"";
    ASSERT_EQ(Render("--pdf \"" + dir.filePath("out.pdf") + "\" " + in + " \"" +
                         dir.filePath("out.png") + "\"",
                     dir.path())
                  .Status,
              0);
    ASSERT_EQ(Render("--text " + in + " \"" + dir.filePath("out.txt") + "\"", dir.path()).Status,
              0);
    QProcess pdftotext;
    // -raw: in the order printed, a space between words (the layout mode guesses
    // how many spaces a gap is, and sometimes guesses three).
    pdftotext.start("pdftotext", {"-raw", "-enc", "UTF-8", dir.filePath("out.pdf"), "-"});
    pdftotext.waitForFinished(60000);
    QFile text(dir.filePath("out.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray want = text.readAll();
    EXPECT_TRUE(want.startsWith("0 STO 0\n1 STO 7\n")) << want.left(40).toStdString();
    EXPECT_EQ(pdftotext.readAllStandardOutput().replace('\f', "").toStdString(),
              want.toStdString());
}
#endif
