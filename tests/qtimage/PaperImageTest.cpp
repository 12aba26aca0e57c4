#include "qtimage/PaperImage.h"
#include "engine/PrintStream.h"
#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lumetra;

namespace {

// A paper with a couple of printed lines on it.
struct TPrinted {
    TPrinted() {
        stream.ResetStream();
        paper.ClearPaper();
        for (int b : {27, 0xF7, 43, 44, 45, 10, 27, 0xF7, 33, 34, 35, 10})
            stream.ProcessByte(static_cast<std::uint8_t>(b));
    }
    const TGlyphSheet sheet;
    TPaperStrip paper;
    TPrintStream stream{sheet, paper};
};

void ExpectSamePixels(const QImage& image, const TPaperStrip& paper) {
    ASSERT_EQ(image.width(), paper.Width());
    ASSERT_EQ(image.height(), paper.Height());
    int black = 0;
    for (int y = 0; y < paper.Height(); ++y)
        for (int x = 0; x < paper.Width(); ++x) {
            const QRgb expected = paper.Pixel(x, y) == kBlack ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
            black += paper.Pixel(x, y) == kBlack;
        }
    EXPECT_GT(black, 0);
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

// The view of a straightened paper reads the paper's rows in place; of a crooked
// ring it is a copy; both are the picture PaperToImage gives, palette and all.
TEST(PaperImageView, IsThePaperPictureWithOrWithoutACopy) {
    TPrinted printed;
    ASSERT_NE(printed.paper.SecondRunRows(), 0);
    const QImage copy = PaperToImage(printed.paper);
    EXPECT_EQ(PaperImageView(printed.paper), copy);
    EXPECT_NE(PaperImageView(printed.paper).constBits(), printed.paper.FirstRun());
    printed.paper.StraightenRing();
    const QImage view = PaperImageView(printed.paper);
    EXPECT_EQ(view.constBits(), printed.paper.FirstRun());
    EXPECT_EQ(view, copy);
    EXPECT_EQ(view.colorTable(), copy.colorTable());
    EXPECT_EQ(view.dotsPerMeterX(), copy.dotsPerMeterX());
    EXPECT_EQ(view.dotsPerMeterY(), copy.dotsPerMeterY());
}

TEST(SaveImage, WritesABitmapAndAPngWithTheSamePixels) {
    TPrinted printed;
    QTemporaryDir dir;
    for (const char* name : {"paper.bmp", "paper.png"}) {
        const QString path = dir.filePath(name);
        SaveImage(printed.paper, path);
        const QImage loaded(path);
        SCOPED_TRACE(name);
        ExpectSamePixels(loaded, printed.paper);
    }
    EXPECT_TRUE(ReadAll(dir.filePath("paper.bmp")).startsWith("BM"));
    EXPECT_TRUE(ReadAll(dir.filePath("paper.png")).startsWith("\x89PNG"));
}

TEST(SaveImage, FailureNamesTheFileAndLeavesNoFile) {
    TPrinted printed;
    QTemporaryDir dir;
    const QString path = dir.filePath("no-such-folder/paper.bmp");
    try {
        SaveImage(printed.paper, path);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(": "), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
}

// A failed write is made with a file-size limit and a full disk in a mount
// namespace of the test's own, neither of which Windows has.
#ifndef _WIN32
TEST(SaveImage, AFailedWriteLeavesTheExistingFileUntouched) {
    TPrinted printed;
    QTemporaryDir dir;
    const QString path = dir.filePath("paper.bmp");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the previous picture");
    }
    bool raised = false;
    try {
        const test::TFileSizeLimit limit(1000); // the write fails part way, like on a full disk
        SaveImage(printed.paper, path);
    } catch (const std::runtime_error& e) {
        raised = true;
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadAll(path), QByteArray("the previous picture"));
}

// A full disk is named as such, for what the window's save calls too. The test
// runs itself again inside a mount namespace of its own (unshare, as root or
// through a user namespace) with a tiny tmpfs, so that no other program sees the
// full disk; the inner run does the saving.
TEST(SaveImage, AFullDiskSaysNoSpaceLeftOnDevice) {
    if (const QByteArray disk = qgetenv("LUMETRA_FULL_DISK"); !disk.isEmpty()) {
        const TPaperStrip tall(100000);
        for (const char* name : {"/paper.bmp", "/paper.png"}) {
            const QString path = QString::fromLocal8Bit(disk) + name;
            try {
                SaveImage(tall, path);
                ADD_FAILURE() << "no error raised for " << path.toStdString();
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(QFile::exists(path));
        }
        return;
    }
    QTemporaryDir dir;
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LUMETRA_FULL_DISK", dir.path());
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start("unshare", {"-rm", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 99; exec \"$1\" "
                            "--gtest_filter=SaveImage.AFullDiskSaysNoSpaceLeftOnDevice",
                            dir.path(), QFileInfo("/proc/self/exe").symLinkTarget()});
    ASSERT_TRUE(inner.waitForFinished(120000));
    const std::string out = inner.readAll().toStdString();
    ASSERT_NE(inner.exitCode(), 99) << "no tmpfs in a private mount namespace: " << out;
    EXPECT_EQ(inner.exitCode(), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
#endif
