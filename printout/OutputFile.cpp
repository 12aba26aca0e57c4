// What the writer does with a name, on any platform; the system calls are in
// OutputFilePlatform.h.
#include "OutputFile.h"

#include "OutputFilePlatform.h"

#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

using output::TSystemFile;
using output::TTarget;

namespace {

std::string RandomSuffix() {
    std::random_device seed;
    return std::to_string(seed() % 1000000u);
}

} // namespace

struct TOutputFile::TState {
    enum { Replace, InPlace, Direct } Mode = Replace;
    std::filesystem::path Target;
    TTarget Old;
    TSystemFile DirectFile;     // the device, FIFO or socket
    std::filesystem::path Temp; // the new contents, until they are in place
    TSystemFile TempFile;
    std::string Pending; // the new contents, for a file written in place
    bool Committed = false;
    bool NoWaiting = false;   // the direct file takes only what its reader can take now
    std::uint64_t Copied = 0; // how much of the temporary file went to it at the end

    // From here a device, FIFO or socket takes only what it can take now.
    void WithoutWaiting() {
        if (Mode == Direct && !NoWaiting) {
            DirectFile.WithoutWaiting();
            NoWaiting = true;
        }
    }

    bool Existed() const { return Old.Kind == TTarget::File; }

    // A new file of ours named `stem` and a random suffix. False when the system
    // refuses it and `mayRefuse`; throws otherwise.
    bool MakeTemp(const std::filesystem::path& stem, bool ownerOnly, bool mayRefuse) {
        for (int tries = 0; tries < 100; ++tries) {
            std::filesystem::path temp = stem;
            temp += RandomSuffix();
            try {
                TempFile = output::CreateNew(temp, ownerOnly);
            } catch (const TOutputError&) {
                if (mayRefuse)
                    return false;
                throw;
            }
            if (TempFile) {
                Temp = std::move(temp);
                return true;
            }
        }
        throw output::NameTaken();
    }

    // A new file beside the target with the old one's mode and owner. False when
    // that cannot be had for an existing file; throws for a new name.
    bool MakeTempBeside() {
        std::filesystem::path stem = Target;
        stem += ".part-";
        if (!MakeTemp(stem, Existed(), Existed()))
            return false;
        if (!Existed() || output::KeepOwnerAndMode(TempFile, Old))
            return true;
        Discard();
        return false;
    }

    // A file of ours in the temporary folder for contents that are copied at the end.
    void MakeTempElsewhere() {
        MakeTemp(output::TemporaryFolder() / "lumetra-output-", true, false);
    }

    void Discard() {
        TempFile.Close();
        if (!Temp.empty()) {
            std::error_code error;
            std::filesystem::remove(Temp, error);
        }
        Temp.clear();
    }

    // Overwrites the target with the new contents. The room for them is taken
    // first, so a full disk fails before anything of the old contents is lost.
    void CopyInPlace() {
        const std::uint64_t size = TempFile ? TempFile.Size() : Pending.size();
        TSystemFile file = output::OpenExisting(Target);
        file.Reserve(size);
        if (TempFile)
            file.CopyFrom(TempFile);
        else
            file.Write(Pending.data(), Pending.size());
        file.Truncate(size);
        file.Flush();
        file.CloseChecked();
    }
};

TOutputFile::TOutputFile(const std::filesystem::path& name, TFifoOpen fifo)
    : F(std::make_unique<TState>()) {
    F->Target = FollowLinks(name);
    F->Old = output::Examine(F->Target);
    switch (F->Old.Kind) {
    case TTarget::Missing:
        F->MakeTempBeside();
        return;
    case TTarget::Direct:
        F->Mode = TState::Direct;
        F->DirectFile = output::OpenDirect(F->Target, F->Old, fifo);
        return;
    case TTarget::File:
        break;
    }
    // A file with other names (hard links) keeps them only when written in place.
    if (F->Old.Links <= 1 && F->MakeTempBeside())
        return;
    // In memory until Commit, so that nothing else (a temporary folder) is needed.
    F->Mode = TState::InPlace;
}

TOutputFile::~TOutputFile() {
    F->DirectFile.Close();
    if (!F->Committed || F->Mode != TState::Replace)
        F->Discard();
    F->TempFile.Close();
}

void TOutputFile::Write(const void* data, std::size_t size) {
    if (F->Committed)
        throw std::logic_error("TOutputFile::Write after Commit");
    const char* bytes = static_cast<const char*>(data);
    if (F->TempFile)
        F->TempFile.Write(bytes, size);
    else if (F->Mode == TState::InPlace)
        F->Pending.append(bytes, size);
    else
        output::WithoutBrokenPipeSignal([&] { F->DirectFile.Write(bytes, size); });
}

const std::filesystem::path& TOutputFile::StagingName() {
    if (!F->TempFile)
        F->MakeTempElsewhere();
    return F->Temp;
}

void TOutputFile::Commit() {
    if (F->Committed)
        return;
    switch (F->Mode) {
    case TState::Replace:
        F->TempFile.Flush();
        F->TempFile.CloseChecked();
        output::MoveOver(F->Temp, F->Target, F->Existed());
        break;
    case TState::InPlace:
        F->CopyInPlace();
        break;
    case TState::Direct:
        if (F->TempFile)
            output::WithoutBrokenPipeSignal([&] { F->DirectFile.CopyFrom(F->TempFile); });
        F->DirectFile.CloseChecked();
        break;
    }
    F->Committed = true;
}

std::size_t TOutputFile::WriteSome(const void* data, std::size_t size) {
    if (F->Mode != TState::Direct || F->TempFile) {
        Write(data, size);
        return size;
    }
    if (F->Committed)
        throw std::logic_error("TOutputFile::WriteSome after Commit");
    F->WithoutWaiting();
    std::size_t taken = 0;
    output::WithoutBrokenPipeSignal(
        [&] { taken = F->DirectFile.WriteSome(static_cast<const char*>(data), size); });
    return taken;
}

bool TOutputFile::CommitSome() {
    if (F->Committed)
        return true;
    if (F->Mode != TState::Direct) {
        Commit();
        return true;
    }
    F->WithoutWaiting();
    if (F->TempFile) {
        // What the staging file holds, from where the last call stopped.
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const std::size_t n = F->TempFile.ReadAt(F->Copied, buffer.data(), buffer.size());
            if (n == 0)
                break;
            std::size_t taken = 0;
            output::WithoutBrokenPipeSignal(
                [&] { taken = F->DirectFile.WriteSome(buffer.data(), n); });
            F->Copied += taken;
            if (taken < n)
                return false;
        }
    }
    F->DirectFile.CloseChecked();
    F->Committed = true;
    return true;
}

std::intptr_t TOutputFile::WaitHandle() const {
    return F->Mode == TState::Direct && F->DirectFile ? F->DirectFile.Native() : -1;
}

const std::filesystem::path& TOutputFile::Target() const {
    return F->Target;
}

void WriteOutputFile(const std::filesystem::path& name, const void* data, std::size_t size,
                     TFifoOpen fifo) {
    TOutputFile file(name, fifo);
    file.Write(data, size);
    file.Commit();
}

std::filesystem::path FollowLinks(std::filesystem::path path) {
    // As many links as the system follows itself, so that a loop ends.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        output::CheckMayFollow(path);
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace lumetra
