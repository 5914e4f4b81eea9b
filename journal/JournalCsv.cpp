/*
 * Turns journal cycles into CSV text, for one journal or for several accounts together. A CsvForm
 * decides the separator, the titles, the column order and how times and names read. The header and
 * the records walk the same figures, so their columns line up. Fields pass through CsvField before
 * they are joined, and the two writers add the line ends.
 */
#include "JournalCsv.h"

#include "CycleFigures.h"
#include "LocalTime.h"

#include <vector>

namespace tarmaq::journal {

// Built on the first call and shared by reference afterwards. Only the three functions are set,
// since the form's other defaults already fit. A form made elsewhere must set them too, as calling
// an empty std::function throws std::bad_function_call.
const CsvForm& Rfc4180() {
    static const CsvForm form = [] {
        CsvForm form;
        form.time = [](std::int64_t at) { return platform::IsoLocalTime(at); };
        form.way = [](std::string_view way) { return std::string(way); };
        form.outcome = [](Outcome outcome) { return std::string(OutcomeName(outcome)); };
        return form;
    }();
    return form;
}

std::string CsvField(std::string_view text, char separator) {
    // The closing '\0' ends the set, because find_first_of reads it as a C string.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    if (text.find_first_of(special) == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside is doubled: with a comma as separator, a"b,c becomes "a""b,c".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

namespace {

std::string Joined(const std::vector<std::string>& fields, char separator) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += separator;
        record += CsvField(fields[i], separator);
    }
    return record;
}

std::vector<const Figure*> FiguresOf(const CsvForm& form) {
    if (form.shownOrder)
        return {FiguresAsShown().begin(), FiguresAsShown().end()};
    std::vector<const Figure*> figures;
    for (const Figure& figure : CycleFigures())
        figures.push_back(&figure);
    return figures;
}

} // namespace

std::string CsvHeader(const CsvForm& form) {
    std::vector<std::string> names = {form.startedTitle, form.endedTitle, form.wayTitle,
                                      form.outcomeTitle};
    for (const Figure* figure : FiguresOf(form))
        names.emplace_back(form.playerTitles ? figure->title : figure->column);
    return Joined(names, form.separator);
}

std::string CsvRecord(const CycleRow& row, const CsvForm& form) {
    std::vector<std::string> fields = {
        form.time(row.started),
        row.ended ? form.time(*row.ended) : std::string(),
        form.way(row.way),
        form.outcome(row.outcome),
    };
    // A figure without a value leaves its field empty, which keeps it apart from a 0 and leaves
    // the later columns in place.
    for (const Figure* figure : FiguresOf(form)) {
        const auto value = figure->get(row);
        fields.push_back(value ? std::to_string(*value) : std::string());
    }
    return Joined(fields, form.separator);
}

void WriteCyclesCsv(const Journal& journal, std::ostream& out, const CsvForm& form) {
    if (form.byteOrderMark)
        out << "\xEF\xBB\xBF";
    out << CsvHeader(form) << "\r\n";
    journal.ForEachCycle([&](const CycleRow& row) { out << CsvRecord(row, form) << "\r\n"; });
}

void WriteAccountsCyclesCsv(const std::vector<NamedJournal>& accounts, std::ostream& out,
                            const CsvForm& form) {
    std::vector<const Journal*> journals;
    // Null journals are passed on too, so that positions here match those in accounts;
    // cycle.account is used below as an index into it.
    for (const NamedJournal& account : accounts)
        journals.push_back(account.journal);
    // Read before anything is written: a journal that fails leaves no CSV half made.
    const auto cycles = CyclesOfAccounts(journals);
    if (form.byteOrderMark)
        out << "\xEF\xBB\xBF";
    out << CsvField(form.accountTitle, form.separator) << form.separator << CsvHeader(form)
        << "\r\n";
    for (const AccountCycle& cycle : cycles)
        out << CsvField(accounts[cycle.account].account, form.separator) << form.separator
            << CsvRecord(cycle.row, form) << "\r\n";
}

} // namespace tarmaq::journal
