#include "DeferredPaper.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace lumetra {

TDeferredPaper::TDeferredPaper(int height, std::size_t maxLogged)
    : FHeight(height), FMaxLogged(maxLogged) {
    if (height < 1)
        throw std::invalid_argument("paper height must be at least one pixel");
}

void TDeferredPaper::ClearPaper() {
    for (TColumn& column : FColumns)
        column.Count = 0;
    FColumnsInUse = 0;
    FSteps.Clear();
    FLog.Clear();
    FStepBegin = 0;
    if (FPaper) {
        FPaper->ClearPaper();
        FPaperMoved = FMoved;
    }
}

void TDeferredPaper::ScrollPaper(int dots) {
    if (dots <= 0)
        return;
    EndStep();
    FMoved += static_cast<std::uint64_t>(kDotPixels) * static_cast<std::uint64_t>(dots);
    DropHidden();
}

void TDeferredPaper::EndStep() {
    for (std::uint32_t used = FColumnsInUse; used != 0; used &= used - 1)
        FColumns[static_cast<std::size_t>(std::countr_zero(used))].Count = 0;
    FColumnsInUse = 0;
    if (FLog.End() == FStepBegin)
        return;
    FSteps.PushBack({FMoved, FLog.End()});
    FStepBegin = FLog.End();
    if (FLog.Size() > FMaxLogged)
        Draw();
}

// Keeps only the strips of this step that still show, in the same order within
// each column.
void TDeferredPaper::CompactStep() {
    std::vector<TLogged> shown;
    for (std::uint32_t used = FColumnsInUse; used != 0; used &= used - 1) {
        const TColumn& column = FColumns[static_cast<std::size_t>(std::countr_zero(used))];
        for (int i = 0; i < column.Count; ++i)
            shown.push_back(FLog.At(column.Shown[static_cast<std::size_t>(i)]));
    }
    FLog.PopBackTo(FStepBegin);
    std::size_t next = 0;
    for (std::uint32_t used = FColumnsInUse; used != 0; used &= used - 1) {
        TColumn& column = FColumns[static_cast<std::size_t>(std::countr_zero(used))];
        for (int i = 0; i < column.Count; ++i)
            column.Shown[static_cast<std::size_t>(i)] = FLog.PushBack(shown[next++]);
    }
}

// A strip put when the paper stood at `Moved` is out of sight once the paper has
// moved up by the paper's height since.
void TDeferredPaper::DropHidden() {
    while (!FSteps.Empty() &&
           FMoved - FSteps.At(FSteps.Begin()).Moved >= static_cast<std::uint64_t>(FHeight)) {
        FLog.PopFrontTo(FSteps.At(FSteps.Begin()).End);
        FSteps.PopFrontTo(FSteps.Begin() + 1);
    }
}

TPaperStrip& TDeferredPaper::Paper() {
    if (!FPaper) {
        // A white paper shows the same wherever it stands: start it where the
        // first strip still waiting was put.
        FPaper.emplace(FHeight);
        FPaperMoved = FSteps.Empty() ? FMoved : FSteps.At(FSteps.Begin()).Moved;
    }
    return *FPaper;
}

void TDeferredPaper::MovePaperTo(std::uint64_t moved) {
    const std::uint64_t rows = moved - FPaperMoved;
    FPaperMoved = moved;
    if (rows == 0)
        return;
    // Moves are whole dots; one move of the paper's height or more whitens it all.
    const std::uint64_t height = static_cast<std::uint64_t>(FHeight);
    const std::uint64_t dots = (std::min(rows, height) + kDotPixels - 1) / kDotPixels;
    FPaper->ScrollPaper(static_cast<int>(dots));
}

TPaperStrip& TDeferredPaper::Draw() {
    EndStep();
    TPaperStrip& paper = Paper();
    std::size_t logged = FLog.Begin();
    for (std::size_t s = FSteps.Begin(); s != FSteps.End(); ++s) {
        const TStep& step = FSteps.At(s);
        MovePaperTo(step.Moved);
        for (; logged != step.End; ++logged) {
            const TLogged& strip = FLog.At(logged);
            if (!strip.Hidden)
                paper.PutStrip(*FSheet, TRect{strip.Left, strip.Top, kCellWidth, strip.Height},
                               strip.Column * kCellWidth);
        }
    }
    MovePaperTo(FMoved);
    FSteps.Clear();
    FLog.Clear();
    FStepBegin = 0;
    return paper;
}

void TDeferredPaper::PutOddStrip(const TGlyphSheet& sheet, const TRect& strip, int x) {
    const bool cell = strip.Width == kCellWidth && x >= 0 && x % kCellWidth == 0;
    if (cell && FSheet == nullptr) {
        FSheet = &sheet;
        PutStrip(sheet, strip, x);
        return;
    }
    // Anything the column stacks cannot hold is drawn at once, after everything
    // put before it.
    Draw().PutStrip(sheet, strip, x);
}

} // namespace lumetra
