#pragma once

#include "CycleRow.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarmaq::journal {

struct Totals;

// What a figure of a cycle holds: a count that may not have been read, a yes or no kept as
// 1 or 0, or a count of what was done.
enum class FigureKind { MaybeCount, Flag, Count };

// One figure of a cycle, described once: the journal's column (also the CSV's header), its
// name for the player (the window's totals, table and chart, and the CSV for Excel), and
// where its sum over a stretch of time goes (none: it is not totalled).
struct Figure {
    std::string_view column;
    std::string_view title; // UTF-8
    FigureKind kind;
    std::int64_t Totals::*total;
    std::optional<std::int64_t> (*get)(const CycleRow&);
    void (*set)(CycleRow&, std::optional<std::int64_t>);
    // Where the window's table of cycles shows it: beside the figure of this column
    // (after it), or by this order when none; or not at all (it is in the totals and the
    // CSV only).
    std::string_view shownAfter = {};
    bool inTable = true;
};

// The figures in the order of the journal's columns and the CSV's, after the cycle's
// times, way in and outcome. New figures go at the end: a file read by an older header
// still finds its columns where they were.
std::span<const Figure> CycleFigures();
// The figure of a column; none for an unknown one.
const Figure* FigureOf(std::string_view column);
// The figures in the order the window shows them (its totals and table): this order, each
// with a place of its own moved after the figure it names.
std::span<const Figure* const> FiguresAsShown();

} // namespace tarmaq::journal
