// lumetra-render reads its input in blocks and draws late; its picture files must
// be, byte for byte, what saving the window's own paper after the same stream
// gives, for every kind of stream, paper height and format; its --sheet picture
// what the history gives for the stream as a journal.
#include "engine/PrintStream.h"
#include "engine/StreamBytes.h"
#include "engine/TextCodec.h"
#include "journal/HistoryIndex.h"
#include "printout/HistoryImage.h"
#include "qtimage/PaperImage.h"
#include "support/MemoryJournal.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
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
// With `piped`, standard input is a pipe that the test writes `piped` into.
int Render(const QStringList& args, const QString& standardInput = {},
           const QByteArray* piped = nullptr) {
    QProcess render;
    if (!standardInput.isEmpty())
        render.setStandardInputFile(standardInput);
    render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    render.start(LUMETRA_RENDER_EXE, args);
    if (piped) {
        if (!render.waitForStarted(120000))
            return -1;
        for (qsizetype at = 0; at < piped->size();) {
            const qint64 n = render.write(piped->constData() + at,
                                          std::min<qsizetype>(65536, piped->size() - at));
            if (n <= 0 || !render.waitForBytesWritten(120000))
                return -1;
            at += n;
        }
        render.closeWriteChannel();
    }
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

// The history's picture of the stream's sheet, as --journal --sheet saves a
// journal's last sheet, saved in the format `path` names.
void SaveHistorySheet(const QByteArray& stream, const QString& path) {
    TMemoryJournal journal(std::vector<std::uint8_t>(stream.begin(), stream.end()));
    const THistoryIndex index = THistoryIndex::Build(journal, 0);
    ASSERT_GT(index.SheetCount(), 0u);
    const THistorySheet& sheet = index.Sheet(index.SheetCount() - 1);
    const QImage image = HistoryImage(index, journal, TGlyphSheet(), sheet.Row, sheet.Rows());
    ASSERT_FALSE(image.isNull());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.write(EncodeImage(image, path)) > 0);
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
// standard output, byte for byte the same (on Windows too: --raw is bytes, and
// --text ends its lines in LF there as well).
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
        // The same bytes as the file, on Windows too: lines end in LF either way.
        const QByteArray got = toStdout.readAllStandardOutput();
        EXPECT_TRUE(got == c.Want);
    }
}

// --sheet reads the stream once, in blocks, from a file, standard input or a
// pipe, and its picture is the history's sheet of the same stream: from the
// first row a strip reached (also when a later, taller strip reached higher),
// the whole paper when nothing was drawn, and a sheet too tall for a picture is
// refused as the history's is.
TEST(RenderStream, SheetIsTheHistorysSheetEveryWayIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray lineHeight1 =
        QByteArray{"\x1B"} + static_cast<char>(stream::LineHeightByte(1));
    const QByteArray lineHeight8 =
        QByteArray{"\x1B"} + static_cast<char>(stream::LineHeightByte(8));
    struct TInput {
        const char* Name;
        QByteArray Bytes;
    };
    const TInput inputs[] = {
        {"listing", Listing(5000, 1)},
        {"any-bytes", AnyBytes(100000, 2)},
        {"no-line-heights", Listing(3000, 5, false)},
        {"split-at-blocks", SplitAtBlocks()},
        {"ends-in-escape", Listing(300, 6) + "\x1B"},
        {"empty", QByteArray()},
        {"moves-only", lineHeight8.repeated(500)},
        {"late-first-strip", lineHeight8.repeated(300) + "A\n" + Listing(50, 7)},
        {"taller-strip-later",
         lineHeight1 + "AB\n" + lineHeight1 + lineHeight8 + "CD\n" + Listing(40, 8)},
    };
    for (const TInput& input : inputs) {
        const QString in = dir.filePath(QString(input.Name) + ".bin");
        Write(in, input.Bytes);
        for (const char* format : {".bmp", ".png"}) {
            const QString name = QString(input.Name) + format;
            SCOPED_TRACE(name.toStdString());
            SaveHistorySheet(input.Bytes, dir.filePath("want-" + name));
            const QByteArray want = ReadAll(dir.filePath("want-" + name));
            ASSERT_EQ(Render({"--sheet", in, dir.filePath(name)}), 0);
            EXPECT_TRUE(ReadAll(dir.filePath(name)) == want);
            ASSERT_EQ(Render({"--sheet", "-", dir.filePath("stdin-" + name)}, in), 0);
            EXPECT_TRUE(ReadAll(dir.filePath("stdin-" + name)) == want);
            ASSERT_EQ(Render({"--sheet", "-", dir.filePath("pipe-" + name)}, {}, &input.Bytes), 0);
            EXPECT_TRUE(ReadAll(dir.filePath("pipe-" + name)) == want);
        }
    }
    // 999,999 rows fit in one picture (a first strip 48 rows high, then moves
    // of 999,951 rows); 1,000,002 do not.
    const QByteArray lineHeight5 =
        QByteArray{"\x1B"} + static_cast<char>(stream::LineHeightByte(5));
    const QByteArray fits = "A" + (lineHeight8 + "ROWS\n").repeated(41664) + lineHeight5;
    const QByteArray tooTall = fits + lineHeight1;
    Write(dir.filePath("fits.bin"), fits);
    ASSERT_EQ(Render({"--sheet", dir.filePath("fits.bin"), dir.filePath("fits.bmp")}), 0);
    // (The bitmap's header gives its size: the picture is more than Qt reads.)
    QFile bitmap(dir.filePath("fits.bmp"));
    ASSERT_TRUE(bitmap.open(QIODevice::ReadOnly));
    const QByteArray header = bitmap.read(26);
    ASSERT_EQ(header.size(), 26);
    const auto at = [&](int i) { return qFromLittleEndian<qint32>(header.constData() + i); };
    EXPECT_EQ(at(18), kPaperWidth);
    EXPECT_EQ(std::abs(at(22)), 999999);
    ASSERT_EQ(Render({"--sheet", "-", dir.filePath("too-tall.bmp")}, {}, &tooTall), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("too-tall.bmp")));
}
