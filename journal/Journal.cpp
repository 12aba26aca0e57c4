#include "Journal.h"

#include "JournalFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace lumetra {

namespace {

std::uint64_t SegmentBytesFor(const TJournalOptions& o) {
    // Well within what a reader takes for a segment, one block over included.
    if (o.SegmentBytes)
        return std::min<std::uint64_t>(o.SegmentBytes, kMaxSegmentSize / 2);
    return std::clamp<std::uint64_t>(o.LimitBytes / 8, 64 * 1024, 8 * 1024 * 1024);
}

} // namespace

std::unique_ptr<TJournal> TJournal::Open(const TJournalOptions& options, std::string& whyNot) {
    std::error_code ec;
    std::filesystem::create_directories(options.Folder, ec);
    if (ec) {
        whyNot = "cannot create " + PathText(options.Folder) + ": " + ec.message();
        return nullptr;
    }
    auto lock = TFolderLock::TryAcquire(options.Folder, whyNot);
    if (!lock)
        return nullptr;
    return std::unique_ptr<TJournal>(new TJournal(options, std::move(lock)));
}

TJournal::TJournal(const TJournalOptions& options, std::unique_ptr<TFolderLock> lock)
    : FOptions(options), FLock(std::move(lock)), FFiles(options.Folder) {
    FOptions.SegmentBytes = SegmentBytesFor(options);
    if (!FOptions.Clock)
        FOptions.Clock = [] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
            return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
        };
    if (!FOptions.FreeBytes)
        FOptions.FreeBytes = [folder = FOptions.Folder]() -> std::optional<std::uint64_t> {
            std::uint64_t bytes = 0;
            if (!FreeDiskBytes(folder, bytes))
                return std::nullopt;
            return bytes;
        };
    // Whatever the last session left at the end of its segment, intact or torn,
    // stays where it is: this session starts a segment of its own after it.
    FSessionStart = FFiles.End();
    // Nothing under a name is ever written through: where something already has
    // the first segment's name (a link, a FIFO, a file a crash left empty), the
    // session starts just past it. A folder of such names that never ends leaves
    // the name taken, and the first write stops the journal with a notice.
    for (int tries = 0; tries < 64; ++tries) {
        std::error_code ec;
        const auto status =
            std::filesystem::symlink_status(FOptions.Folder / SegmentFileName(FSessionStart), ec);
        if (ec || status.type() == std::filesystem::file_type::not_found)
            break; // free, or the write will say why not
        ++FSessionStart;
    }
    FBegin = FFiles.Begin();
    if (FFiles.Segments().empty())
        FBegin = FSessionStart;
    // From here on the writer keeps the list of segments; nobody lists the folder.
    for (const auto& segment : FFiles.Segments()) {
        FSegments.push_back(segment);
        FSegmentsBytes += segment.Size;
    }
    FWrittenEnd = FSealedStart = FInFlightStart = FOpenStart = FSessionStart;
    FSegmentBase = FSessionStart;
    FWriter = std::thread([this] { WriterLoop(); });
}

TJournal::~TJournal() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FWriter.join();
    if (FSegmentFile)
        std::fclose(FSegmentFile);
}

void TJournal::SealOpenBlockLocked() {
    if (FOpen.empty())
        return;
    SealBlock(FOpen.data(), TRecordKind::Bytes, FOpen.size() - kBlockHeaderSize);
    FSealed.insert(FSealed.end(), FOpen.begin(), FOpen.end());
    FOpenStart += FOpen.size();
    FOpen.clear();
}

void TJournal::SetCheckpointSource(TCheckpointSource source) {
    std::lock_guard lock(FMutex);
    FCheckpoint = std::move(source);
}

// Starts a new segment before `adding` more bytes when they would not fit, with
// a Checkpoint first so that the segment can be read without the ones before.
void TJournal::BreakSegmentIfFullLocked(std::size_t adding) {
    if (FSegmentAppended == 0 || FSegmentAppended + adding <= FOptions.SegmentBytes) {
        FSegmentAppended += adding;
        return;
    }
    SealOpenBlockLocked();
    FBreaks.push_back(FOpenStart);
    FSegmentAppended = adding;
    FStamped = false; // the new segment tells its own time
    if (!FCheckpoint)
        return;
    const std::vector<std::uint8_t> payload = FCheckpoint();
    if (payload.size() != kCheckpointSize)
        return;
    AppendSealedLocked(TRecordKind::Checkpoint, payload.data(), payload.size());
    FSegmentAppended += kBlockHeaderSize + payload.size();
}

// Seals the open block and puts a whole block after it.
void TJournal::AppendSealedLocked(TRecordKind kind, const std::uint8_t* payload, std::size_t size) {
    SealOpenBlockLocked();
    const std::size_t at = FSealed.size();
    FSealed.resize(at + kBlockHeaderSize + size);
    if (size)
        std::memcpy(FSealed.data() + at + kBlockHeaderSize, payload, size);
    SealBlock(FSealed.data() + at, kind, size);
    FOpenStart += kBlockHeaderSize + size;
}

// Puts a Time record before what is appended next unless the last one still
// names this second and lies near enough behind.
void TJournal::StampTimeLocked() {
    const std::uint64_t now = FOptions.Clock();
    const std::uint64_t second = now / 1000;
    if (FStamped && second == FStampSecond && FSinceStamp < kTimeSpacing)
        return;
    std::uint8_t payload[kTimeSize];
    for (std::size_t i = 0; i < kTimeSize; ++i)
        payload[i] = static_cast<std::uint8_t>(now >> (8 * i));
    AppendSealedLocked(TRecordKind::Time, payload, sizeof payload);
    FSegmentAppended += kBlockHeaderSize + kTimeSize;
    FStamped = true;
    FStampSecond = second;
    FSinceStamp = 0;
}

TJournalPos TJournal::AppendEmptyLocked(TRecordKind kind, const std::uint8_t* payload,
                                        std::size_t size) {
    BreakSegmentIfFullLocked(kBlockHeaderSize + size);
    if (kind == TRecordKind::Session)
        FStamped = false; // the session's first record tells its own time
    else
        StampTimeLocked();
    AppendSealedLocked(kind, payload, size);
    FSinceStamp += kBlockHeaderSize + size;
    WakeWriterLocked();
    return MakeJournalPos(FOpenStart, 0);
}

TJournalPos TJournal::BeginSession(std::uint64_t unixMs) {
    std::uint8_t payload[8];
    for (int i = 0; i < 8; ++i)
        payload[i] = static_cast<std::uint8_t>(unixMs >> (8 * i));
    std::lock_guard lock(FMutex);
    if (FFailed)
        return 0;
    return AppendEmptyLocked(TRecordKind::Session, payload, sizeof payload);
}

TJournalPos TJournal::AppendAdvance() {
    std::lock_guard lock(FMutex);
    if (FFailed)
        return 0;
    return AppendEmptyLocked(TRecordKind::Advance, nullptr, 0);
}

TJournalPos TJournal::AppendClear() {
    std::lock_guard lock(FMutex);
    if (FFailed)
        return 0;
    return AppendEmptyLocked(TRecordKind::Clear, nullptr, 0);
}

TJournalPos TJournal::AppendByte(std::uint8_t b) {
    std::lock_guard lock(FMutex);
    if (FFailed)
        return 0;
    if (FOpen.size() == kBlockHeaderSize + kMaxPayload)
        SealOpenBlockLocked();
    BreakSegmentIfFullLocked(FOpen.empty() ? kBlockHeaderSize + 1 : 1);
    StampTimeLocked();
    if (FOpen.empty()) {
        FOpen.resize(kBlockHeaderSize);
        FSinceStamp += kBlockHeaderSize;
    }
    FOpen.push_back(b);
    ++FSinceStamp;
    WakeWriterLocked();
    return MakeJournalPos(FOpenStart, static_cast<std::uint32_t>(FOpen.size() - kBlockHeaderSize));
}

std::uint64_t TJournal::Begin() const {
    std::lock_guard lock(FMutex);
    return FBegin;
}

bool TJournal::Failed() const {
    std::lock_guard lock(FMutex);
    return FFailed;
}

std::string TJournal::Failure() {
    std::lock_guard lock(FMutex);
    if (!FFailed || FFailureTaken)
        return {};
    FFailureTaken = true;
    return FFailure;
}

void TJournal::Flush() {
    std::unique_lock lock(FMutex);
    const std::uint64_t generation = ++FFlushGeneration;
    FFlushRequested = true;
    FWake.notify_all();
    FWritten.wait(lock, [&] { return FWrittenGeneration >= generation || FStop; });
}

// Wakes a writer that sleeps for want of anything to write. Under the lock.
void TJournal::WakeWriterLocked() {
    if (!FWriterIdle)
        return;
    FWriterIdle = false;
    FWake.notify_all();
}

void TJournal::SetOnChanged(std::function<void()> onChanged) {
    std::lock_guard lock(FMutex);
    FOnChanged = std::move(onChanged);
}

void TJournal::WriterLoop() {
    std::unique_lock lock(FMutex);
    for (;;) {
        // With nothing appended the writer sleeps until something is, so an
        // idle program does not wake for it; then it gathers for FlushMs.
        if (FOpen.empty() && FSealed.empty() && !FStop && !FFlushRequested) {
            FWriterIdle = true;
            FWake.wait(lock, [&] { return FStop || FFlushRequested || !FWriterIdle; });
            FWriterIdle = false;
        }
        FWake.wait_for(lock, std::chrono::milliseconds(FOptions.FlushMs),
                       [&] { return FStop || FFlushRequested; });
        const bool stopping = FStop;
        const std::uint64_t generation = FFlushGeneration;
        FFlushRequested = false;
        SealOpenBlockLocked();
        if (!FSealed.empty() && !FFailed) {
            FInFlight.swap(FSealed);
            FInFlightStart = FSealedStart;
            FSealedStart = FOpenStart;
            const std::uint64_t end = FInFlightStart + FInFlight.size();
            std::vector<std::uint64_t> breaks;
            while (!FBreaks.empty() && FBreaks.front() < end) {
                breaks.push_back(FBreaks.front());
                FBreaks.erase(FBreaks.begin());
            }
            const std::uint64_t beginBefore = FBegin;
            lock.unlock();
            std::string error;
            const bool ok = FLock->StillHeld(error) && RoomFor(FInFlight.size(), error) &&
                            WriteOut(FInFlight, FInFlightStart, breaks, error);
            if (ok)
                DropOldSegments();
            lock.lock();
            if (ok) {
                FWrittenEnd = FInFlightStart + FInFlight.size();
            } else {
                FFailed = true;
                FFailure = error;
                FSealed.clear();
                FOpen.clear();
            }
            FInFlightStart += FInFlight.size();
            FInFlight.clear();
            FFilesStale = true;
            // Oldest segments dropped or a failed write: the reader's side is told.
            if ((FBegin != beginBefore || !ok) && FOnChanged)
                FOnChanged();
        } else if (FFailed) {
            FSealed.clear();
        }
        FWrittenGeneration = generation;
        FWritten.notify_all();
        if (stopping)
            return;
    }
}

// Whether `bytes` more leave the reserve free on the folder's disk; false, with
// the reason in `error`, when they would not. Writer thread, without the lock.
bool TJournal::RoomFor(std::uint64_t bytes, std::string& error) const {
    if (FOptions.ReserveBytes == 0)
        return true;
    const std::optional<std::uint64_t> free = FOptions.FreeBytes();
    if (!free || (*free >= bytes && *free - bytes >= FOptions.ReserveBytes))
        return true;
    const std::uint64_t reserve = FOptions.ReserveBytes;
    const std::string kept = reserve >= (1u << 20)
                                 ? std::to_string((reserve + (1u << 20) - 1) >> 20) + " MB"
                                 : std::to_string((reserve + 1023) >> 10) + " KB";
    error = "cannot write " + PathText(FOptions.Folder) + ": the disk is full (its last " + kept +
            " are kept for the settings)";
    return false;
}

// Writes whole blocks, starting a new segment wherever the current one would
// grow past its size. Writer thread, without the lock.
bool TJournal::WriteOut(std::vector<std::uint8_t>& data, std::uint64_t start,
                        const std::vector<std::uint64_t>& breaks, std::string& error) {
    std::size_t done = 0;
    auto nextBreak = breaks.begin();
    while (done < data.size()) {
        // A new segment starts at each break; write up to the next one.
        if (nextBreak != breaks.end() && *nextBreak == start + done) {
            if (FSegmentFile)
                std::fclose(FSegmentFile);
            FSegmentFile = nullptr;
            FSegmentSize = 0;
            ++nextBreak;
        }
        const std::size_t take = static_cast<std::size_t>(
            (nextBreak != breaks.end() ? *nextBreak - start : data.size()) - done);
        if (!FSegmentFile) {
            FSegmentBase = start + done;
            FSegmentSize = 0;
            const auto path = FOptions.Folder / SegmentFileName(FSegmentBase);
            if (FSegmentBase >= kSegmentBaseLimit) {
                // A reader would take the name for damage (only a folder with a
                // segment named near the limit gets here).
                error = "cannot write " + PathText(path) + ": past the positions a journal uses";
                return false;
            }
            std::string why;
            FSegmentFile = OpenJournalFile(path, TJournalFileMode::Create, why);
            if (!FSegmentFile) {
                error = "cannot write " + PathText(path) + ": " + why;
                return false;
            }
            std::lock_guard lock(FMutex);
            FSegments.push_back({FSegmentBase, 0});
        }
        errno = 0;
        const std::size_t wrote = std::fwrite(data.data() + done, 1, take, FSegmentFile);
        if (wrote != take || std::fflush(FSegmentFile) != 0) {
            error = "cannot write " + PathText(FOptions.Folder / SegmentFileName(FSegmentBase)) +
                    ": " + std::strerror(errno ? errno : EIO);
            std::fclose(FSegmentFile);
            FSegmentFile = nullptr;
            return false;
        }
        FSegmentSize += take;
        done += take;
        std::lock_guard lock(FMutex);
        FSegments.back().Size = FSegmentSize;
        FSegmentsBytes += take;
    }
    return true;
}

// Removes the oldest segments while the folder holds more than the limit; the
// one being written is never removed. From the writer's own list of segments:
// the folder is not listed again. Writer thread, without the lock.
void TJournal::DropOldSegments() {
    for (;;) {
        TJournalFiles::TSegment oldest;
        {
            std::lock_guard lock(FMutex);
            if (FSegments.empty() || FSegmentsBytes <= FOptions.LimitBytes ||
                FSegments.front().Base >= FSegmentBase)
                return;
            oldest = FSegments.front();
        }
        std::error_code ec;
        std::filesystem::remove(FOptions.Folder / SegmentFileName(oldest.Base), ec);
        if (ec)
            return; // kept, and tried again after the next write
        std::lock_guard lock(FMutex);
        FSegments.pop_front();
        FSegmentsBytes -= oldest.Size;
        FBegin = FSegments.empty() ? oldest.Base + oldest.Size : FSegments.front().Base;
    }
}

bool TJournal::ReadBlock(std::uint64_t from, TBlock& block) {
    {
        std::lock_guard lock(FMutex);
        if (from >= FWrittenEnd) {
            // In memory: being written, sealed, or the open block.
            auto fromBuffer = [&](const std::vector<std::uint8_t>& buf, std::uint64_t start) {
                if (buf.empty() || from >= start + buf.size())
                    return false;
                std::size_t at = from > start ? static_cast<std::size_t>(from - start) : 0;
                // Walk block by block to the first one at or after `from`.
                std::size_t p = 0;
                while (p < buf.size()) {
                    const auto h = ParseHeader(buf.data() + p, buf.size() - p);
                    const std::size_t size = kBlockHeaderSize + (h ? h->PayloadSize : 0);
                    if (p >= at && h) {
                        block.Start = start + p;
                        block.Next = block.Start + size;
                        block.Kind = h->Kind;
                        block.Payload.assign(buf.begin() +
                                                 static_cast<std::ptrdiff_t>(p + kBlockHeaderSize),
                                             buf.begin() + static_cast<std::ptrdiff_t>(p + size));
                        return true;
                    }
                    p += size;
                }
                return false;
            };
            if (fromBuffer(FInFlight, FInFlightStart) || fromBuffer(FSealed, FSealedStart))
                return true;
            if (!FOpen.empty() && from <= FOpenStart) {
                block.Start = FOpenStart;
                block.Next = FOpenStart + FOpen.size();
                block.Kind = TRecordKind::Bytes;
                block.Payload.assign(FOpen.begin() + kBlockHeaderSize, FOpen.end());
                return true;
            }
            return false;
        }
        if (FFilesStale) {
            FFiles.Adopt({FSegments.begin(), FSegments.end()});
            FFilesStale = false;
        }
    }
    if (FFiles.ReadBlock(from, block))
        return true;
    // Nothing intact left in the files: go on with what is in memory.
    std::uint64_t written;
    {
        std::lock_guard lock(FMutex);
        written = FWrittenEnd;
    }
    return from < written && ReadBlock(written, block);
}

} // namespace lumetra
