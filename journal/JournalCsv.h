#pragma once

#include "Journal.h"

#include <ostream>
#include <string>
#include <string_view>

namespace tarmaq::journal {

// The CSV columns, in order.
inline constexpr std::string_view CsvHeader =
    "started,ended,way,outcome,firms_ready,profit_collected,transits_waiting,accepts,rewards,"
    "awards,keys,sent,failed_loads,relogins";

// One field as RFC 4180 wants it: quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

// One cycle as a CSV record, without its line end; times in local time with the offset.
std::string CsvRecord(const CycleRow& row);

// Every cycle, oldest first: RFC 4180, UTF-8, the header first, CR LF after each record.
void WriteCyclesCsv(const Journal& journal, std::ostream& out);

} // namespace tarmaq::journal
