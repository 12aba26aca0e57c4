/*
 * Prints two short lines onto a paper strip and checks the images made from it against the strip.
 * One test compares the copied picture with the view, before and after the ring is straightened.
 * The other encodes the picture to bytes, decodes them and compares pixel by pixel. Each test
 * prints its own strip, since straightening changes how the rows lie in memory.
 */
#include "qtimage/PaperImage.h"
#include "engine/PrintStream.h"

#include <QImage>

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
    // Members are built in declaration order, so the sheet and the paper must stay above the
    // stream constructed from them.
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
    // A blank image of a blank paper would match as well, so some black has to be present.
    EXPECT_GT(black, 0);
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
    // constBits() does not detach; bits() could deep-copy the image and so change the address
    // compared here.
    EXPECT_EQ(view.constBits(), printed.paper.FirstRun());
    EXPECT_EQ(view, copy);
    EXPECT_EQ(view.colorTable(), copy.colorTable());
    EXPECT_EQ(view.dotsPerMeterX(), copy.dotsPerMeterX());
    EXPECT_EQ(view.dotsPerMeterY(), copy.dotsPerMeterY());
}

TEST(EncodeImage, GivesABitmapOrAPngByTheNameWithTheSamePixels) {
    TPrinted printed;
    for (const char* name : {"paper.bmp", "paper.png", "paper.PNG", "paper"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = EncodeImage(PaperToImage(printed.paper), name);
        // The extension's case is ignored, and a name without one, such as "paper", gives a
        // bitmap.
        const bool png = QString(name).endsWith(".png", Qt::CaseInsensitive);
        EXPECT_TRUE(bytes.startsWith(png ? "\x89PNG" : "BM"));
        ExpectSamePixels(QImage::fromData(bytes), printed.paper);
    }
}
