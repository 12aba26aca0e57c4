// lumetra-render reads its input in blocks and draws late; its picture files must
// be, byte for byte, what saving the window's own paper after the same stream
// gives, for every kind of stream, paper height and format.
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"
#include "engine/TextCodec.h"
#include "qtimage/PaperImage.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace lumetra;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Runs the tool; `input` is a file name or "-" with `standardInput` behind it.
int Render(const QStringList& args, const QString& standardInput = {}) {
    QProcess render;
    if (!standardInput.isEmpty())
        render.setStandardInputFile(standardInput);
    render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    render.start(LUMETRA_RENDER_EXE, args);
    if (!render.waitForFinished(120000))
        return -1;
    return render.exitStatus() == QProcess::NormalExit ? render.exitCode() : -1;
}

// What the window's paper holds after `stream`, saved as the program saves it.
void SaveEnginePaper(const QByteArray& stream, int height, const QString& path) {
    const TGlyphSheet sheet;
    TPaperStrip paper(height);
    TPrintStream interpreter(sheet, paper);
    interpreter.ResetStream();
    paper.ClearPaper();
    for (const char b : stream)
        interpreter.ProcessByte(static_cast<std::uint8_t>(b));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write(EncodeImage(PaperToImage(paper), path)) > 0);
}

QByteArray Listing(int lines, unsigned seed, bool lineHeights = true) {
    std::mt19937 random(seed);
    QByteArray s;
    for (int i = 0; i < lines; ++i) {
        if (lineHeights)
            s += QByteArray{"\x1B"} + static_cast<char>(stream::LineHeightByte(1 + random() % 8));
        for (int n = static_cast<int>(random() % 26); n > 0; --n)
            s += static_cast<char>(random() % 12 == 0 ? random() % 256 : 32 + random() % 64);
        s += '\n';
    }
    return s;
}

QByteArray AnyBytes(int count, unsigned seed) {
    std::mt19937 random(seed);
    QByteArray s(count, '\0');
    for (char& b : s)
        b = static_cast<char>(random());
    return s;
}

// A line height whose escape ends one 64 KiB block and whose argument begins the
// next, and a line across the same boundary.
QByteArray SplitAtBlocks() {
    QByteArray s = Listing(100000, 3).left(65535);
    s += "\x1B\xF3";
    s += Listing(5000, 4);
    s.insert(2 * 65536 - 3, "ABCDEFG");
    return s;
}

} // namespace

TEST(RenderStream, PicturesAreThoseOfTheWindowsPaper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TInput {
        const char* Name;
        QByteArray Bytes;
    };
    const TInput inputs[] = {
        {"listing", Listing(20000, 1)},
        {"any-bytes", AnyBytes(300000, 2)},
        {"no-line-heights", Listing(3000, 5, false)},
        {"split-at-blocks", SplitAtBlocks()},
        {"ends-in-escape", Listing(300, 6) + "\x1B"},
        {"empty", QByteArray()},
    };
    for (const TInput& input : inputs) {
        const QString in = dir.filePath(QString(input.Name) + ".bin");
        Write(in, input.Bytes);
        for (const int height : {24, 529, 3000}) {
            for (const char* format : {".bmp", ".png"}) {
                const QString name =
                    QStringLiteral("%1-%2%3").arg(input.Name).arg(height).arg(format);
                SCOPED_TRACE(name.toStdString());
                SaveEnginePaper(input.Bytes, height, dir.filePath("want" + name));
                ASSERT_EQ(Render({"--height", QString::number(height), in, dir.filePath(name)}), 0);
                EXPECT_TRUE(ReadAll(dir.filePath(name)) == ReadAll(dir.filePath("want" + name)));
            }
        }
    }
}

// Standard input, an upper-case extension, a tall paper and the image that comes
// with a PDF take the same way.
TEST(RenderStream, EveryWayInGivesTheSamePicture) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stream = Listing(30000, 9);
    const QString in = dir.filePath("in.bin");
    Write(in, stream);
    struct TCase {
        QStringList Args;
        int Height;
        QString Output;
        bool FromStandardInput = false;
    };
    const TCase cases[] = {
        {{"-"}, 529, "stdin.png", true},
        {{in}, 529, "upper.PNG"},
        {{"--height", "100000", in}, 100000, "tall.png"},
        {{"--height", "100000", in}, 100000, "tall.bmp"},
        {{"--pdf", dir.filePath("out.pdf"), "--dpi", "72", in}, 529, "with-pdf.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Output.toStdString());
        SaveEnginePaper(stream, c.Height, dir.filePath("want-" + c.Output));
        ASSERT_EQ(Render(c.Args + QStringList{dir.filePath(c.Output)},
                         c.FromStandardInput ? in : QString()),
                  0);
        EXPECT_TRUE(ReadAll(dir.filePath(c.Output)) == ReadAll(dir.filePath("want-" + c.Output)));
    }
}

// The text and the raw bytes, read and written in blocks, are those of the whole
// stream at once: an escape split between two blocks included, to a file and to
// standard output (where --raw's bytes are not text on Windows either).
TEST(RenderStream, TextAndRawAreThoseOfTheWholeStream) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stream = SplitAtBlocks() + AnyBytes(200000, 11) + "\x1B";
    const QString in = dir.filePath("in.bin");
    Write(in, stream);
    const std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
    const QByteArray text = QByteArray::fromStdString(Transcript(bytes));
    ASSERT_GT(text.size(), 100000);
    struct TCase {
        const char* Mode;
        QByteArray Want;
    };
    for (const TCase& c : {TCase{"--text", text}, TCase{"--raw", stream}}) {
        SCOPED_TRACE(c.Mode);
        const QString out = dir.filePath(QString(c.Mode).mid(2) + ".out");
        ASSERT_EQ(Render({c.Mode, in, out}), 0);
        EXPECT_TRUE(ReadAll(out) == c.Want);
        QProcess toStdout;
        toStdout.start(LUMETRA_RENDER_EXE, {c.Mode, in, "-"});
        ASSERT_TRUE(toStdout.waitForFinished(120000));
        EXPECT_EQ(toStdout.exitCode(), 0);
        QByteArray got = toStdout.readAllStandardOutput();
#ifdef _WIN32
        // Text to a Windows console ends its lines as text there does; bytes stay bytes.
        if (QByteArray(c.Mode) == "--text")
            got.replace("\r\n", "\n");
#endif
        EXPECT_TRUE(got == c.Want);
    }
}
