// The save dialog's filters: which type each picks and the name the file gets.
#include "app/export/SaveTypes.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace lumetra;

TEST(SaveTypes, TheFilterPicksTheTypeAndTheNameGetsItsSuffix) {
    const auto& types = SaveTypes();
    // Fatal, since front() below is undefined on an empty list.
    ASSERT_EQ(types.size(), 6u);
    // The bitmap of the view stays first: the dialog's default.
    EXPECT_EQ(types.front().Filter, "Windows Bitmap (*.bmp)");
    EXPECT_EQ(types.front().Kind, TSaveKind::ViewBitmap);
    // These must match the table's filters character for character: one that differs would fall
    // back to the bitmap, as the unknown filter's row shows.
    const QString bmp = "Windows Bitmap (*.bmp)", png = "PNG Image (*.png)",
                  sheet = "PNG Image of the Whole Sheet (*.png)",
                  pdf = "PDF of the Whole History (*.pdf)", txt = "Text of the Whole Sheet (*.txt)",
                  bin = "Raw Print Stream of the Whole Sheet (*.bin)";
    struct TCase {
        QString Filter, Typed;
        TSaveKind Kind;
        QString Written;
    };
    // Only what follows the last dot of the file's own name is replaced: "tape.2026.12" loses just
    // ".12", while the dot in "my.pics" stays, with either kind of slash. A leading dot starts no
    // suffix, so ".hidden" gains one, and a right suffix in capitals is kept as typed.
    const TCase cases[] = {
        {bmp, "paper", TSaveKind::ViewBitmap, "paper.bmp"},
        {bmp, "paper.bmp", TSaveKind::ViewBitmap, "paper.bmp"},
        {bmp, "paper.BMP", TSaveKind::ViewBitmap, "paper.BMP"},
        {bmp, "paper.jpg", TSaveKind::ViewBitmap, "paper.bmp"}, // never a bitmap called .jpg
        {bmp, "paper.png", TSaveKind::ViewBitmap, "paper.bmp"},
        {png, "paper.jpg", TSaveKind::ViewPng, "paper.png"},
        {png, "paper.bmp", TSaveKind::ViewPng, "paper.png"},
        {png, "paper", TSaveKind::ViewPng, "paper.png"},
        {sheet, "all.png", TSaveKind::SheetPng, "all.png"},
        {pdf, "history.bmp", TSaveKind::HistoryPdf, "history.pdf"},
        {txt, "listing", TSaveKind::SheetText, "listing.txt"},
        {bin, "stream.raw", TSaveKind::SheetRaw, "stream.bin"},
        {bmp, "tape.2026.12", TSaveKind::ViewBitmap, "tape.2026.bmp"},
        {bmp, "c.", TSaveKind::ViewBitmap, "c.bmp"},
        {bmp, ".hidden", TSaveKind::ViewBitmap, ".hidden.bmp"},
        {png, "/home/u/my.pics/paper", TSaveKind::ViewPng, "/home/u/my.pics/paper.png"},
        {png, "C:\\my.pics\\paper", TSaveKind::ViewPng, "C:\\my.pics\\paper.png"},
        {"an unknown filter", "paper.png", TSaveKind::ViewBitmap, "paper.bmp"},
    };
    for (const TCase& c : cases) {
        // The checks below don't stop the loop, so each failure has to name its row.
        SCOPED_TRACE((c.Filter + " / " + c.Typed).toStdString());
        const TSaveType& type = SaveTypeForFilter(c.Filter);
        EXPECT_EQ(type.Kind, c.Kind);
        // The suffix comes from the type just looked up, so a wrong pick shows up here too.
        EXPECT_EQ(WithSuffix(c.Typed, type), c.Written);
    }
}

TEST(SaveTypes, TheFirstNameIsDatedInAFolderThatExists) {
    // A fixed time keeps the clock out of it; 14:05 becomes "1405", zero-padded and without
    // seconds.
    EXPECT_EQ(DefaultSaveName(QDateTime(QDate(2026, 12, 23), QTime(14, 5))),
              "printout-2026-12-23-1405.bmp");
    // The folder depends on the machine, so only its existence is checked.
    EXPECT_TRUE(QDir(DefaultSaveFolder()).exists()) << DefaultSaveFolder().toStdString();
}
