// libFuzzer target: the journal reader. The input becomes a journal folder of
// several files (segments one after another, overlapping, with gaps, under odd
// and out-of-range names, folders, FIFOs and links with a segment's name or the
// lock's, leading inside the folder, to a file outside it or to nothing there),
// with checksums sealed where a plausible header fits when asked, so that runs
// get past them. The folder is then read as the program reads it: every block,
// the history index, each sheet's bytes and text, drawn rows, printing, and the
// window's start-up (a history opened on the folder, the earlier sessions
// loaded, a byte printed and written, rows drawn). Besides the sanitizers it
// checks what every reader must give whatever the folder holds: blocks in
// order, inside their segments (never a link) and of a size their kind allows;
// an index whose lines move forward; and an end. And what the writer must
// never do: write or make anything outside the folder.
//
// Input: entries of [what][length, 16-bit LE][base, 8 bytes LE, when named so]
// [length bytes of content]. `what`, low 3 bits: how the file is named (see
// TName); bit 3: seal checksums; high 4 bits: a small number for the name.
#include "engine/GlyphSheet.h"
#include "hardcopy/PrinterDevice.h"
#include "journal/History.h"
#include "journal/HistoryIndex.h"
#include "journal/HistoryRender.h"
#include "journal/JournalFormat.h"
#include "journal/JournalSource.h"
#include "journal/JournalTimes.h"
#include "printout/HistoryPrint.h"
#include "printout/Records.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace lumetra;
namespace fs = std::filesystem;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

enum TName : std::uint8_t {
    AfterPrevious = 0, // right after the previous file's end
    Overlapping = 1,   // inside the previous file
    AfterGap = 2,      // some way past the previous file's end
    Explicit = 3,      // the base given in the entry
    NearLimits = 4,    // just below or past 2^47, 2^48, 2^64
    Special = 5,       // a folder, FIFO or link with a segment's name, or a link as the lock
    NotASegment = 6,   // a name that is not a segment's
    Repeat = 7         // the previous file's content again, after it
};

class TNullPrinter final : public TPrinterDevice {
  public:
    bool Printing() const override { return true; }
    int PageHeight() const override { return 7000; }
    int DpiX() const override { return 600; }
    int DpiY() const override { return 600; }
    void NewPage() override { ++Pages; }
    void DrawStrip(const TGlyphSheet&, const TRect&, int, int, int, int) override { ++Strips; }
    long Pages = 0, Strips = 0;
};

const TGlyphSheet& Glyphs() {
    static const TGlyphSheet sheet;
    return sheet;
}

const fs::path& Folder() {
    // In the run's temporary folder (the build tree under ctest).
    static const fs::path folder = fs::temp_directory_path() /
                                   ("lumetra-journal-fuzz-" + std::to_string(::getpid())) /
                                   "lumetra-printer.journal";
    return folder;
}

// Beside the journal's folder: a file that a link in the folder may lead to,
// which nothing may change, and nothing else.
fs::path Outside() {
    return Folder().parent_path() / "outside";
}
const std::string kOutsideText = "outside the journal's folder";

// Removes the run's folder at exit (it keeps its own copy of the name: statics
// go in reverse order).
struct TCleanUp {
    fs::path Path = Folder().parent_path();
    ~TCleanUp() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
};

// Writes a regular file, in place of whatever an earlier entry made there (a
// FIFO would block the writing).
void Put(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Seals every plausible header whose block fits, so that its checksum holds.
void SealWhereItFits(std::vector<std::uint8_t>& content) {
    for (std::size_t at = 0; at + kBlockHeaderSize <= content.size();) {
        const auto h = ParseHeader(content.data() + at, content.size() - at);
        if (h && h->PayloadSize <= content.size() - at - kBlockHeaderSize) {
            SealBlock(content.data() + at, h->Kind, h->PayloadSize);
            at += kBlockHeaderSize + h->PayloadSize;
        } else {
            ++at;
        }
    }
}

std::uint64_t Read64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

void MakeFolder(const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    fs::remove_all(Folder().parent_path(), ignored);
    fs::create_directories(Folder());
    fs::create_directories(Outside());
    std::ofstream(Outside() / "target") << kOutsideText;
    std::uint64_t previousBase = 0, previousSize = 0;
    std::vector<std::uint8_t> previous;
    for (int entry = 0; entry < 8 && size >= 3; ++entry) {
        const std::uint8_t what = data[0];
        const TName name = static_cast<TName>(what & 7);
        const bool seal = what & 8;
        const std::uint64_t small = what >> 4;
        std::size_t length = data[1] | static_cast<std::size_t>(data[2]) << 8;
        data += 3;
        size -= 3;
        std::uint64_t base = previousBase + previousSize;
        switch (name) {
        case AfterPrevious:
        case Special:
            break;
        case Overlapping:
            base = previousBase + previousSize * small / 16;
            break;
        case AfterGap:
            base += 1 + small * 997;
            break;
        case Explicit:
            if (size < 8)
                return;
            base = Read64(data);
            data += 8;
            size -= 8;
            break;
        case NearLimits: {
            const std::uint64_t limits[] = {kSegmentBaseLimit, kPositionLimit, 0};
            base = limits[small % 3] - 1 - (small / 3) * 37 + (small & 1) * 38;
            break;
        }
        case NotASegment:
        case Repeat:
            break;
        }
        const fs::path path = Folder() / SegmentFileName(base);
        if (name == Special) {
            const fs::path lock = Folder() / "lock";
            switch (small % 8) {
            case 0:
                fs::create_directories(path, ignored);
                break;
            case 1:
                ::mkfifo(path.c_str(), 0644);
                break;
            case 2:
                fs::create_symlink(Folder() / "nothing", path, ignored);
                break;
            case 3:
                ::mkfifo((Folder() / "fifo").c_str(), 0644);
                fs::create_symlink(Folder() / "fifo", path, ignored);
                break;
            case 4: // where a write through it would change the file outside
                fs::create_symlink(Outside() / "target", path, ignored);
                break;
            case 5: // where a write through it would make a file outside
                fs::create_symlink(Outside() / ("made-" + std::to_string(entry)), path, ignored);
                break;
            case 6:
                fs::remove_all(lock, ignored);
                fs::create_symlink(small & 8 ? Outside() / "target" : Outside() / "lock", lock,
                                   ignored);
                break;
            case 7: // to the previous file in the folder, by a segment's name
                fs::create_symlink(SegmentFileName(previousBase), path, ignored);
                break;
            }
            continue;
        }
        std::vector<std::uint8_t> content;
        if (name == Repeat) {
            content = previous;
        } else {
            length = std::min(length, size);
            content.assign(data, data + length);
            data += length;
            size -= length;
        }
        if (seal)
            SealWhereItFits(content);
        Put(name == NotASegment ? Folder() / ("notes-" + std::to_string(entry) + ".lj") : path,
            content.data(), content.size());
        previousBase = base;
        previousSize = content.size();
        previous = std::move(content);
    }
}

// Every block in order, inside a segment, of a size its kind allows; no
// segment is a link.
std::uint64_t CheckBlocks(TJournalFiles& files) {
    for (const auto& s : files.Segments()) {
        std::error_code ignored;
        Check(!fs::is_symlink(Folder() / SegmentFileName(s.Base), ignored));
    }
    std::uint64_t payload = 0;
    TBlock block;
    for (std::uint64_t from = files.Begin(); files.ReadBlock(from, block); from = block.Next) {
        Check(block.Start >= from && block.Next > block.Start && block.Next < kPositionLimit);
        Check(block.Next - block.Start == kBlockHeaderSize + block.Payload.size());
        Check(block.Payload.size() <= kMaxPayload);
        const bool inside =
            std::any_of(files.Segments().begin(), files.Segments().end(), [&](const auto& s) {
                return block.Start >= s.Base && block.Next <= s.Base + s.Size;
            });
        Check(inside);
        switch (block.Kind) {
        case TRecordKind::Session:
        case TRecordKind::Time:
            Check(block.Payload.size() == 8);
            break;
        case TRecordKind::Checkpoint:
            Check(block.Payload.size() == kCheckpointSize);
            break;
        case TRecordKind::Advance:
        case TRecordKind::Clear:
            Check(block.Payload.empty());
            break;
        case TRecordKind::Bytes:
            Check(!block.Payload.empty());
            payload += block.Payload.size();
            break;
        default:
            Check(false);
        }
    }
    return payload;
}

void CheckIndex(const THistoryIndex& index) {
    for (std::size_t k = 0; k < index.SheetCount(); ++k) {
        const THistorySheet& sheet = index.Sheet(k);
        Check(sheet.Rows() >= 0 && sheet.ScrollEnd <= kMaxSheetScroll);
        if (k > 0)
            Check(sheet.Row >= index.Sheet(k - 1).Row + index.Sheet(k - 1).Rows() + kTearRows);
        for (std::size_t i = sheet.FirstLine + 1; i < index.SheetEndLine(k); ++i)
            Check(index.Line(i).Scroll >= index.Line(i - 1).Scroll);
    }
    for (std::size_t i = 1; i < index.LineCount(); ++i)
        Check(index.Line(i).Resume >= index.Line(i - 1).Resume);
}

// What lumetra-render and the window's copy and save read: sheets' bytes and
// text, drawn rows, printing.
void ReadAsTheTools(const THistoryIndex& index, TJournalSource& source, std::uint64_t payload) {
    if (index.SheetCount() == 0)
        return;
    // A few bands: drawing is most of the time of a run.
    constexpr int kBand = 64;
    std::vector<TPixel> rows(static_cast<std::size_t>(kPaperHeight) * kPaperWidth);
    const std::size_t count = index.SheetCount();
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k >= 3 && k + 3 < count)
            continue; // the first and the last few
        bytes += SheetBytes(index, source, k).size();
        (void)SheetText(index, source, k);
        const THistorySheet& sheet = index.Sheet(k);
        RenderHistoryRows(index, source, Glyphs(), sheet.Row - kBand / 2, kBand, rows.data());
        RenderHistoryRows(index, source, Glyphs(), sheet.Row + sheet.Rows() - kBand / 2, kBand,
                          rows.data());
    }
    Check(bytes <= payload);
    RenderHistoryRows(index, source, Glyphs(), index.Rows() - kPaperHeight, kPaperHeight,
                      rows.data());
    int lines = 0;
    (void)RowsText(index, source, index.Rows() - kPaperHeight, kPaperHeight, &lines);
    Check(lines >= 0);
    TNullPrinter printer;
    PrintHistory(index, source, Glyphs(), printer, 0, count - 1);
    // The oldest segments dropped under a running window: the index forgets
    // what lay before, and what is left still draws.
    if (index.LineCount() > 1) {
        THistoryIndex rest = index;
        rest.DropBefore(BlockStartOf(index.Line(index.LineCount() / 2).Resume));
        CheckIndex(rest);
        RenderHistoryRows(rest, source, Glyphs(), 0, kBand, rows.data());
        RenderHistoryRows(rest, source, Glyphs(), rest.Rows() - kBand, kBand, rows.data());
    }
}

// The time of every line, asked in order (as --timestamps and --since do),
// backwards and afresh (as the tooltip does): a time or none, never one no
// clock can have, and in the form people read; a time shown reads back as itself.
void CheckTimes(const THistoryIndex& index, TJournalSource& source) {
    TTimeCursor forward(source);
    TTimeCursor backward(source);
    const auto check = [](const std::optional<std::uint64_t>& t) {
        if (!t)
            return;
        Check(*t < kTimeLimitMs);
        const std::string shown = FormatLocalTime(*t);
        Check(shown.size() == kLocalTimeWidth);
        const auto typed = ParseLocalTime(shown);
        Check(!typed || FormatLocalTime(*typed) == shown);
    };
    const std::size_t count = std::min<std::size_t>(index.LineCount(), 2000);
    for (std::size_t i = 0; i < count; ++i)
        check(forward.At(index.Line(i).Resume));
    for (std::size_t i = count; i-- > 0;)
        check(backward.At(index.Line(i).Resume));
    for (std::size_t i = 0; i < index.LineCount(); i += 1 + index.LineCount() / 8) {
        TTimeCursor fresh(source);
        check(fresh.At(index.Line(i).Resume));
    }
}

// Any text typed as a time: a time or a clear no, and a time reads back.
void CheckTypedTime(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 24));
    if (const auto t = ParseLocalTime(text))
        Check(*t < kTimeLimitMs && ParseLocalTime(FormatLocalTime(*t)).has_value());
}

// As the window starts: a history on the folder, the earlier sessions loaded on
// its loader thread, a byte printed, the rows at the end drawn.
void StartUp() {
    TJournalOptions options;
    options.Folder = Folder();
    options.FlushMs = 1000;
    THistory history(options, Glyphs());
    history.Byte('A');
    history.WaitLoaded();
    history.Poll();
    (void)history.TakeNotice();
    CheckIndex(history.Index());
    std::vector<TPixel> rows(static_cast<std::size_t>(kPaperHeight) * kPaperWidth);
    history.Render(history.Rows() - kPaperHeight, kPaperHeight, rows.data());
    history.Render(0, kPaperHeight, rows.data());
} // the journal writes what it has, or has stopped

// Nothing outside the folder was written or made: the file there as it was,
// and alone beside the folder.
void CheckOutside() {
    const auto count = [](const fs::path& dir) {
        std::error_code ignored;
        return std::distance(fs::directory_iterator(dir, ignored), fs::directory_iterator());
    };
    Check(count(Folder().parent_path()) == 2);
    Check(count(Outside()) == 1);
    std::ifstream in(Outside() / "target", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    Check(text == kOutsideText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TCleanUp cleanUp;
    MakeFolder(data, size);
    {
        TJournalFiles files(Folder());
        const std::uint64_t payload = CheckBlocks(files);
        const THistoryIndex index = THistoryIndex::Build(files, files.Begin());
        CheckIndex(index);
        ReadAsTheTools(index, files, payload);
        CheckTimes(index, files);
    }
    CheckTypedTime(data, size);
    StartUp();
    CheckOutside();
    return 0;
}
