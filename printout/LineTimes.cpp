/*
 * Finds lines by time and writes lines led by their times, in both cases asking a TTimeCursor for
 * the time at a line's Resume and cutting it to the second. LinesInTime walks forward to the first
 * line of the span, then on from there to its end. Append cuts blocks of bytes where lines start
 * and hands each run to AppendRun, whose escape and line-start state lasts from call to call, so
 * pieces must come in journal order.
 */
#include "LineTimes.h"

#include "Records.h"
#include "engine/TextCodec.h"

#include <algorithm>

namespace lumetra {

namespace {

// To the second, as the times are shown and typed.
std::optional<std::uint64_t> Second(std::optional<std::uint64_t> ms) {
    if (!ms)
        return std::nullopt;
    // 5999 becomes 5000, so a line at 5999 ms already meets an `until` of 5000 and is left out.
    return *ms / 1000 * 1000;
}

} // namespace

TLineSpan LinesInTime(const THistoryIndex& index, TJournalSource& source, TLineSpan within,
                      std::optional<std::uint64_t> since, std::optional<std::uint64_t> until) {
    within.End = std::min(within.End, index.LineCount());
    TLineSpan span{within.End, within.End};
    TTimeCursor times(source);
    std::size_t i = within.First;
    if (!since) {
        span.First = within.First;
    } else {
        for (; i < within.End; ++i) {
            const auto t = Second(times.At(index.Line(i).Resume));
            if (t && *t >= *since) {
                span.First = i;
                break;
            }
        }
    }
    // Also catches a `within` that starts at or past its clamped end when there is no `since`.
    if (span.First >= within.End)
        return {within.End, within.End};
    span.End = within.End;
    if (until) {
        // Starts at the span's own first line, so an `until` at or before that line's known time
        // gives an empty span.
        for (i = span.First; i < within.End; ++i) {
            const auto t = Second(times.At(index.Line(i).Resume));
            if (t && *t >= *until) {
                span.End = i;
                break;
            }
        }
    }
    return span;
}

TTimedText::TTimedText(const THistoryIndex& index, TJournalSource& source)
    : FIndex(index), FSource(source), FTimes(source) {}

std::string TTimedText::Prefix(std::optional<std::uint64_t> unixMs) {
    return (unixMs ? FormatLocalTime(*unixMs) : std::string(kLocalTimeWidth, ' ')) + ' ';
}

void TTimedText::AppendRun(const std::uint8_t* bytes, std::size_t count, std::size_t line,
                           std::string& text) {
    FPiece.clear();
    AppendTranscript(bytes, count, FEscape, FPiece);
    if (FPiece.empty())
        return;
    std::string prefix;
    std::size_t at = 0;
    while (at < FPiece.size()) {
        if (FLineStart) {
            if (prefix.empty()) {
                // Lines come many a second: the text of a second is made once.
                const auto t = Second(FTimes.At(FIndex.Line(line).Resume));
                // An unknown time equals the initial empty FPrefixTime; without FPrefixMade the
                // first such line would get no spaces.
                if (!FPrefixMade || t != FPrefixTime) {
                    FPrefix = Prefix(t);
                    FPrefixTime = t;
                    FPrefixMade = true;
                }
                prefix = FPrefix;
            }
            text += prefix;
        }
        const std::size_t feed = FPiece.find('\n', at);
        const std::size_t end = feed == std::string::npos ? FPiece.size() : feed + 1;
        text.append(FPiece, at, end - at);
        // A run ending without a line feed leaves its text line open, and the next run continues
        // it without a prefix.
        FLineStart = feed != std::string::npos;
        at = end;
    }
}

void TTimedText::Append(TJournalPos from, TJournalPos to, TLineSpan lines, std::string& text) {
    if (lines.Empty())
        return;
    lines.End = std::min(lines.End, FIndex.LineCount());
    std::size_t line = lines.First;
    ForEachBytesBlock(FSource, from, to, [&](const TBlock& block, std::size_t i, std::size_t end) {
        // Cut where the next lines start: a byte belongs to the last line whose
        // Resume lies before the position right after it.
        while (i < end) {
            // When several lines share one Resume, the last of them takes the byte.
            while (line + 1 < lines.End &&
                   FIndex.Line(line + 1).Resume <=
                       MakeJournalPos(block.Start, static_cast<std::uint32_t>(i)))
                ++line;
            std::size_t stop = end;
            if (line + 1 < lines.End) {
                const TJournalPos next = FIndex.Line(line + 1).Resume;
                // With the next line at offset 40 of a run 0 to 100, this pass takes 0 to 40 and
                // the next 40 to 100. The lower bound i + 1 keeps the loop moving.
                if (BlockStartOf(next) == block.Start)
                    stop = std::clamp<std::size_t>(OffsetOf(next), i + 1, end);
            }
            AppendRun(block.Payload.data() + i, stop - i, line, text);
            i = stop;
        }
    });
}

} // namespace lumetra
