#include "engine/PrintStream.h"
#include "qtimage/PaperImage.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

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
    const int raw = std::system(cmd.c_str());
    run.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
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
