#include "RenderFollow.h"

#include "engine/TextCodec.h"
#include "journal/JournalSource.h"
#include "journal/JournalTimes.h"
#include "printout/LineTimes.h"
#include "printout/Records.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace lumetra::tool {

namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void AskToStop(int) {
    gStop = 1;
}

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr std::size_t kWriteAt = 64 * 1024; // text held before it is written

// Reads the journal's records from a position on and turns them into text.
class TFollower {
  public:
    TFollower(const std::filesystem::path& folder, bool timestamps)
        : FFiles(folder), FTimestamps(timestamps) {}

    // Takes the journal's end as the place to follow from, knowing the state
    // there (an escape waiting for its argument, the time in force): the last
    // segment is read through, its text dropped. False when there is no journal.
    bool Start() {
        if (FFiles.Segments().empty())
            return false;
        FAt = FFiles.Segments().back().Base;
        std::string dropped;
        ReadListed(dropped, [&](std::string& text) { text.clear(); });
        FLineStart = true; // the log's first text starts a line of its own
        return true;
    }

    // Lists the folder again and reads everything listed from where the last look
    // ended, handing the text to `write` whenever kWriteAt of it is at hand and
    // at the end. True when anything was read.
    template <typename Write> bool Look(Write write) {
        FFiles.Refresh();
        if (FFiles.Segments().empty())
            return false;
        if (FFiles.End() >= FAt) {
            FShrunk = false;
        } else if (!FShrunk) {
            // Positions only grow: a journal that ends before them is being
            // removed (the folder goes next) or was begun anew. Seen once, it
            // is waited out.
            FShrunk = true;
            return false;
        } else {
            // Seen again: begun anew (the folder emptied, a new program start).
            FShrunk = false;
            std::cerr << "lumetra-render: the journal in '" << FFiles.Folder().string()
                      << "' was begun anew; following it from its start\n";
            FAt = FFiles.Begin();
            NewSheet();
        }
        std::string text;
        const bool read = ReadListed(text, write);
        write(text);
        return read;
    }

  private:
    template <typename Write> bool ReadListed(std::string& text, Write write) {
        bool read = false;
        bool relisted = false;
        while (FFiles.ReadBlock(FAt, FBlock)) {
            if (FBlock.Next <= FAt)
                break; // never moves back
            if (FBlock.Start > FAt) {
                // A gap: what the listing saw of a file that was still being
                // written, with the next segment listed after it (listed again,
                // the file is whole), or bytes dropped before they were read,
                // or damage.
                if (!relisted) {
                    relisted = true;
                    FFiles.Refresh();
                    continue;
                }
                if (FAt < FFiles.Begin()) {
                    std::cerr << "lumetra-render: " << FFiles.Begin() - FAt
                              << " bytes of the journal were dropped before they were read\n";
                    // What follows starts inside a line: on from the next whole one.
                    FToNextLine = true;
                    FEscape = false;
                }
            }
            relisted = false;
            Take(FBlock, text);
            FAt = FBlock.Next;
            read = true;
            if (text.size() >= kWriteAt) {
                write(text);
                text.clear();
            }
        }
        return read;
    }

    void NewSheet() {
        FToNextLine = false;
        FEscape = false;
        FLineStart = true;
        FMarks.NextSheet();
    }

    void Take(const TBlock& block, std::string& text) {
        switch (block.Kind) {
        case TRecordKind::Session:
            NewSheet();
            FTime.reset(); // known again from the session's first Time record
            break;
        case TRecordKind::Clear:
            NewSheet();
            break;
        case TRecordKind::Time:
            FTime = TimeOfBlock(block);
            break;
        case TRecordKind::Bytes: {
            FPiece.clear();
            AppendTranscript(block.Payload.data(), block.Payload.size(), FEscape, FPiece);
            if (FToNextLine) {
                const std::size_t feed = FPiece.find('\n');
                FPiece.erase(0, feed == std::string::npos ? FPiece.size() : feed + 1);
                FToNextLine = feed == std::string::npos;
            }
            const std::size_t from = text.size();
            if (!FTimestamps) {
                text += FPiece;
            } else {
                for (std::size_t at = 0; at < FPiece.size();) {
                    if (FLineStart)
                        text += Prefix();
                    const std::size_t feed = FPiece.find('\n', at);
                    const std::size_t end = feed == std::string::npos ? FPiece.size() : feed + 1;
                    text.append(FPiece, at, end - at);
                    FLineStart = feed != std::string::npos;
                    at = end;
                }
            }
            FMarks.Added(text, from);
            break;
        }
        default:
            break; // advances, checkpoints: no text
        }
    }

    // The prefix of a line that starts now; made once a second.
    const std::string& Prefix() {
        const std::optional<std::uint64_t> second =
            FTime ? std::optional<std::uint64_t>(*FTime / 1000) : std::nullopt;
        if (!FPrefixMade || second != FPrefixSecond) {
            FPrefix = TTimedText::Prefix(FTime);
            FPrefixSecond = second;
            FPrefixMade = true;
        }
        return FPrefix;
    }

    TJournalFiles FFiles;
    bool FTimestamps;
    std::uint64_t FAt = 0;
    TBlock FBlock;
    bool FEscape = false;
    bool FLineStart = true;
    bool FToNextLine = false; // bytes were lost inside the line being read
    bool FShrunk = false;     // the last look found the journal ending before FAt
    std::optional<std::uint64_t> FTime;
    TSheetMarks FMarks;
    std::string FPiece;
    std::string FPrefix;
    std::optional<std::uint64_t> FPrefixSecond;
    bool FPrefixMade = false;
};

void WriteOut(const std::string& text) {
    if (text.empty())
        return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write to standard output");
}

bool FolderThere(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec);
}

} // namespace

int FollowJournal(const std::filesystem::path& folder, const std::string& name, bool timestamps) {
    TFollower follower(folder, timestamps);
    if (!follower.Start())
        throw std::runtime_error("no journal in '" + name + "'");
    for (const int sig : {SIGINT, SIGTERM})
        std::signal(sig, AskToStop);
    std::cerr << "lumetra-render: following the journal in '" << name
              << "' (Ctrl+C or SIGTERM ends it)\n";
    for (;;) {
        // What the files hold when the signal came is still written.
        const bool stopping = gStop != 0;
        const bool read = follower.Look(WriteOut);
        if (stopping)
            return 0;
        if (read)
            continue;
        if (!FolderThere(folder))
            throw std::runtime_error("the journal folder '" + name + "' is gone");
        std::this_thread::sleep_for(kPollInterval);
    }
}

} // namespace lumetra::tool
