// libFuzzer target: the command line's reader on any arguments (NUL-separated in the input).
#include "CommandLine.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tarmaq::app;

namespace {

bool Same(const CommandLine& a, const CommandLine& b) {
    return a.answer == b.answer && a.exitCode == b.exitCode && a.settingsFile == b.settingsFile &&
           a.start == b.start && a.hidden == b.hidden && a.stop == b.stop && a.show == b.show &&
           a.autostart == b.autostart && a.journalCsv == b.journalCsv && a.headless == b.headless &&
           a.status == b.status && a.json == b.json && a.sets == b.sets &&
           a.setPassword == b.setPassword;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList arguments{QStringLiteral("tarmaq-bot")};
    std::string word;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\0') {
            arguments << QString::fromUtf8(word.data(), qsizetype(word.size()));
            word.clear();
        } else {
            word += char(data[i]);
        }
    }

    const ToolkitArguments split = SplitToolkitArguments(arguments);
    if (split.rest.isEmpty() || split.rest.front() != arguments.front())
        std::abort(); // the program stays first
    qsizetype at = 0; // what is left is the arguments in their order, less the toolkit's
    for (const QString& kept : split.rest) {
        while (at < arguments.size() && arguments[at] != kept)
            ++at;
        if (at++ == arguments.size())
            std::abort();
    }

    const CommandLine line = ParseCommandLine(split.rest);
    AsksForText(split.rest);
    if (line.exitCode != 0 && line.exitCode != 1)
        std::abort();
    if (line.exitCode == 1 && (!line.answer || !line.answer->endsWith(QLatin1String(" --help\n"))))
        std::abort(); // a wrong line is said, with where help is
    if (line.answer && line.answer->isEmpty())
        std::abort();
    for (std::size_t i = 0; i < line.sets.size(); ++i) {
        if (line.sets[i].first.isEmpty() || line.sets[i].first.contains(QLatin1Char('=')))
            std::abort(); // a key is what stands before the first '='
        for (std::size_t j = 0; j < i; ++j)
            if (line.sets[j].first == line.sets[i].first)
                std::abort(); // a key given twice is refused
    }
    if (line.settingsFile && !line.settingsFile->is_absolute())
        std::abort();
    if (int(line.start) + int(line.stop) + int(line.show) > 1)
        std::abort();
    // What follows --webEngineArgs is the browser's: the same line with anything after it
    // reads the same.
    QStringList withEngine = split.rest;
    withEngine << QStringLiteral("--webEngineArgs") << QStringLiteral("--bogus")
               << QStringLiteral("--set");
    if (!Same(ParseCommandLine(withEngine), line))
        std::abort();
    return 0;
}
