#include "JournalTimes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace lumetra {

namespace {

// std::localtime shares one buffer: taken under a lock of our own.
std::mutex& LocalTimeMutex() {
    static std::mutex mutex;
    return mutex;
}

bool ReadNumber(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

std::optional<std::uint64_t> TimeOfBlock(const TBlock& block) {
    if (block.Kind != TRecordKind::Time || block.Payload.size() != kTimeSize)
        return std::nullopt;
    std::uint64_t ms = 0;
    for (std::size_t i = 0; i < kTimeSize; ++i)
        ms |= static_cast<std::uint64_t>(block.Payload[i]) << (8 * i);
    if (ms >= kTimeLimitMs)
        return std::nullopt;
    return ms;
}

std::optional<std::uint64_t> TTimeCursor::At(TJournalPos pos) {
    const std::uint64_t target = BlockStartOf(pos);
    // The blocks before `target` tell its time (and a Time record at it, for a
    // position between blocks); a Time record, if there is one,
    // lies at most kTimeLookBack before it. Start again from there when asked
    // about a place behind the last one or far ahead of it.
    if (!FStarted || target < FScanned || target - FScanned > kTimeLookBack) {
        FScanned = target > kTimeLookBack ? target - kTimeLookBack : 0;
        FTime.reset();
        FHaveAhead = false;
        FStarted = true;
    }
    while (FScanned <= target) {
        if (!FHaveAhead) {
            if (!FSource.ReadBlock(FScanned, FAhead) || FAhead.Start < FScanned ||
                FAhead.Next <= FAhead.Start) {
                FScanned = target; // nothing more: the time stays what it was
                break;
            }
            FHaveAhead = true;
        }
        // A Time record right at a position between blocks is the time of what
        // comes there: the first line of a session, a line after Adv.
        const bool timeOfNext =
            FAhead.Start == target && OffsetOf(pos) == 0 && FAhead.Kind == TRecordKind::Time;
        if (FAhead.Start >= target && !timeOfNext) {
            FScanned = target;
            break;
        }
        if (FAhead.Kind == TRecordKind::Time) {
            FTime = TimeOfBlock(FAhead);
            FTimeAt = FAhead.Start;
        } else if (FAhead.Kind == TRecordKind::Session)
            FTime.reset();
        FScanned = FAhead.Next;
        FHaveAhead = false;
    }
    // A writer puts Time records closer than this: one further back belongs to
    // a stretch that is damaged or not a writer's, and a cursor that started
    // nearer would not have seen it.
    if (FTime && target > FTimeAt && target - FTimeAt > kTimeLookBack)
        return std::nullopt;
    return FTime;
}

std::string FormatLocalTime(std::uint64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(std::min(unixMs, kTimeLimitMs) / 1000);
    std::tm parts{};
    {
        std::lock_guard lock(LocalTimeMutex());
        const std::tm* local = std::localtime(&seconds);
        if (!local)
            return std::string(kLocalTimeWidth, '?');
        parts = *local;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<std::uint64_t> ParseLocalTime(std::string_view text) {
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!ReadNumber(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
        !ReadNumber(text, 5, 2, month) || text[7] != '-' || !ReadNumber(text, 8, 2, day))
        return std::nullopt;
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || !ReadNumber(text, 11, 2, hour) ||
            text.size() < 16 || text[13] != ':' || !ReadNumber(text, 14, 2, minute))
            return std::nullopt;
        if (text.size() > 16 &&
            (text.size() != 19 || text[16] != ':' || !ReadNumber(text, 17, 2, second)))
            return std::nullopt;
    }
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1; // whatever the zone says for that day
    std::time_t t;
    {
        std::lock_guard lock(LocalTimeMutex());
        t = std::mktime(&parts);
    }
    // Before 1970 in UTC, or no such local time; or past the times there are.
    if (t < 0 || static_cast<std::uint64_t>(t) >= kTimeLimitMs / 1000)
        return std::nullopt;
    return static_cast<std::uint64_t>(t) * 1000;
}

} // namespace lumetra
