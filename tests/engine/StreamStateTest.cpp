// The one step of the stream state that the interpreter, the history index and
// the find share: what every class of byte is, and what it does to the escape,
// the line height and the column, from states where the difference shows.
#include "engine/StreamState.h"

#include <gtest/gtest.h>

#include <string>

using namespace lumetra;

namespace {

constexpr std::int32_t kLimit = TStreamState::kColumnLimit;

struct TStepCase {
    const char* Name;
    TStreamState Before;
    std::uint8_t Byte;
    TByteKind Kind;
    std::int32_t CellX;    // checked for Cell
    std::int32_t LineDots; // checked for LineHeight
    TStreamState After;
};

void PrintTo(const TStepCase& c, std::ostream* os) {
    *os << c.Name;
}

class StepStreamTable : public ::testing::TestWithParam<TStepCase> {};

TEST_P(StepStreamTable, SaysWhatTheByteIsAndStepsTheState) {
    const TStepCase& c = GetParam();
    TStreamState state = c.Before;
    const TStreamStep step = StepStream(state, c.Byte);
    EXPECT_EQ(step.Kind, c.Kind);
    if (c.Kind == TByteKind::Cell) {
        EXPECT_EQ(step.CellX, c.CellX);
    }
    if (c.Kind == TByteKind::LineHeight) {
        EXPECT_EQ(step.LineDots, c.LineDots);
    }
    EXPECT_EQ(state.ColumnX, c.After.ColumnX);
    EXPECT_EQ(state.Escape, c.After.Escape);
    EXPECT_EQ(state.LineDots, c.After.LineDots);
}

// States: {column x, escape waiting, line height}.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StepStreamTable,
    ::testing::Values(
        // Cells: the byte takes the cell at the column, which moves one cell on.
        TStepCase{"first_glyph_at_the_left_edge",
                  {0, false, 8},
                  32,
                  TByteKind::Cell,
                  0,
                  0,
                  {17, false, 8}},
        TStepCase{"last_glyph_mid_line",
                  {5 * 17, false, 3},
                  95,
                  TByteKind::Cell,
                  85,
                  0,
                  {6 * 17, false, 3}},
        TStepCase{"glyph_past_the_paper_edge",
                  {20 * 17, false, 8},
                  65,
                  TByteKind::Cell,
                  340,
                  0,
                  {21 * 17, false, 8}},
        TStepCase{
            "byte_96_is_an_empty_cell", {17, false, 8}, 96, TByteKind::Cell, 17, 0, {34, false, 8}},
        TStepCase{
            "byte_FF_is_an_empty_cell", {0, false, 8}, 0xFF, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_0_is_an_empty_cell", {34, false, 16}, 0, TByteKind::Cell, 34, 0, {51, false, 16}},
        TStepCase{
            "byte_9_is_an_empty_cell", {0, false, 8}, 9, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_11_is_an_empty_cell", {0, false, 8}, 11, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_12_is_an_empty_cell", {0, false, 8}, 12, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_26_is_an_empty_cell", {0, false, 8}, 26, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_28_is_an_empty_cell", {0, false, 8}, 28, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{
            "byte_31_is_an_empty_cell", {0, false, 8}, 31, TByteKind::Cell, 0, 0, {17, false, 8}},
        TStepCase{"F0_without_escape_is_a_cell",
                  {0, false, 8},
                  0xF0,
                  TByteKind::Cell,
                  0,
                  0,
                  {17, false, 8}},
        TStepCase{"F7_without_escape_is_a_cell",
                  {17, false, 2},
                  0xF7,
                  TByteKind::Cell,
                  17,
                  0,
                  {34, false, 2}},
        // The column's limit.
        TStepCase{"cell_just_below_the_limit_reaches_it",
                  {kLimit - 17, false, 8},
                  65,
                  TByteKind::Cell,
                  kLimit - 17,
                  0,
                  {kLimit, false, 8}},
        TStepCase{"cell_at_the_limit_stays_there",
                  {kLimit, false, 8},
                  65,
                  TByteKind::Cell,
                  kLimit,
                  0,
                  {kLimit, false, 8}},
        TStepCase{"cell_past_the_limit_does_not_move",
                  {kLimit + 17, false, 8},
                  0,
                  TByteKind::Cell,
                  kLimit + 17,
                  0,
                  {kLimit + 17, false, 8}},
        // Line feed and carriage return.
        TStepCase{"line_feed_returns_the_column",
                  {7 * 17, false, 5},
                  10,
                  TByteKind::LineFeed,
                  0,
                  0,
                  {0, false, 5}},
        TStepCase{"line_feed_at_the_limit_returns_the_column",
                  {kLimit, false, 8},
                  10,
                  TByteKind::LineFeed,
                  0,
                  0,
                  {0, false, 8}},
        TStepCase{"carriage_return_keeps_the_column",
                  {7 * 17, false, 5},
                  13,
                  TByteKind::CarriageReturn,
                  0,
                  0,
                  {7 * 17, false, 5}},
        // Escape and its argument.
        TStepCase{"escape_waits_for_its_argument",
                  {3 * 17, false, 8},
                  27,
                  TByteKind::Escape,
                  0,
                  0,
                  {3 * 17, true, 8}},
        TStepCase{"escape_F0_is_a_one_dot_line",
                  {3 * 17, true, 16},
                  0xF0,
                  TByteKind::LineHeight,
                  0,
                  1,
                  {3 * 17, false, 1}},
        TStepCase{"escape_F3_is_a_four_dot_line",
                  {0, true, 8},
                  0xF3,
                  TByteKind::LineHeight,
                  0,
                  4,
                  {0, false, 4}},
        TStepCase{"escape_F7_is_an_eight_dot_line",
                  {0, true, 1},
                  0xF7,
                  TByteKind::LineHeight,
                  0,
                  8,
                  {0, false, 8}},
        TStepCase{"escape_EF_is_swallowed",
                  {17, true, 5},
                  0xEF,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{"escape_F8_is_swallowed",
                  {17, true, 5},
                  0xF8,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{"escape_glyph_is_swallowed_and_takes_no_cell",
                  {17, true, 5},
                  65,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{"escape_line_feed_keeps_the_column",
                  {17, true, 5},
                  10,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{"escape_carriage_return_is_swallowed",
                  {17, true, 5},
                  13,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{"escape_escape_leaves_none_waiting",
                  {17, true, 5},
                  27,
                  TByteKind::Swallowed,
                  0,
                  0,
                  {17, false, 5}},
        TStepCase{
            "escape_0_is_swallowed", {17, true, 5}, 0, TByteKind::Swallowed, 0, 0, {17, false, 5}}),
    [](const auto& info) { return std::string(info.param.Name); });

// What the history index keeps per line: every state the step can reach comes
// back from its 32 bits.
TEST(StreamStateTest, PackedStatesComeBackWhole) {
    for (const TStreamState s : {TStreamState{}, TStreamState{kLimit, true, 8},
                                 TStreamState{17, false, 1}, TStreamState{340, true, 16}})
        EXPECT_EQ(TStreamState::Unpack(s.Pack()), s);
}

} // namespace
