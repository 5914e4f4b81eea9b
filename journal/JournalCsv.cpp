#include "JournalCsv.h"

#include "LocalTime.h"

namespace tarmaq::journal {

namespace {

std::string Number(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

} // namespace

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string CsvRecord(const CycleRow& row) {
    const std::string fields[] = {
        platform::IsoLocalTime(row.started),
        row.ended ? platform::IsoLocalTime(*row.ended) : std::string(),
        row.way,
        std::string(OutcomeName(row.outcome)),
        Number(row.firmsReady),
        row.profitCollected ? "1" : "0",
        Number(row.transitsWaiting),
        std::to_string(row.accepts),
        std::to_string(row.rewards),
        std::to_string(row.awards),
        std::to_string(row.keys),
        row.sent ? "1" : "0",
        std::to_string(row.failedLoads),
        std::to_string(row.relogins),
    };
    std::string record = CsvField(fields[0]);
    for (std::size_t i = 1; i < std::size(fields); ++i)
        record += ',' + CsvField(fields[i]);
    return record;
}

void WriteCyclesCsv(const Journal& journal, std::ostream& out) {
    out << CsvHeader << "\r\n";
    journal.ForEachCycle([&](const CycleRow& row) { out << CsvRecord(row) << "\r\n"; });
}

} // namespace tarmaq::journal
