#pragma once

// Journals of the layouts the program has written, for the tests of bringing them
// forward. Today's layout is made by today's code (the journal_fixture program prints it
// as SQL); each earlier one is kept in fixtures/journal-v<N>.sql as its version wrote it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarmaq::test {

// Writes a journal with today's code: a few cycles ended in each way with varied figures,
// one left under way as a kill leaves it, and a few events. The file must not be there.
void WriteTodaysJournal(const std::filesystem::path& file);

// The journal as SQL text that makes it again: its marks, then its tables and indexes as
// SQLite keeps them, then every row in the order of its rowid. The same file gives the
// same text.
std::string DumpJournal(const std::filesystem::path& file);

// Makes a database from SQL text (a dump or a fixture); the file must not be there.
void JournalFromSql(const std::filesystem::path& file, const std::string& sql);

// The committed fixture of a layout, and its file's name; empty when there is none.
std::string FixtureName(int version);
std::string ReadFixture(int version);

// Every table's rows as SQLite holds them, each value as an SQL literal ("NULL", "12",
// "'text'"), by column. Read-only: a log left for later stays where it is.
using TableRows = std::vector<std::map<std::string, std::string>>;
std::map<std::string, TableRows> RowsOf(const std::filesystem::path& file);

// Every file of a folder with its size and a hash of its bytes (a folder as "<dir>"),
// leaving out an empty log and the log's index (SQLite's own, rebuilt from the log): what
// "left as it was" compares.
std::map<std::string, std::string> FolderContents(const std::filesystem::path& dir);

// A pragma's value as a number, read without writing anything.
std::int64_t PragmaOf(const std::filesystem::path& file, const char* pragma);

// Runs SQL on a database, and with `leaveLog` closes it as a killed program would: what
// it wrote stays in the write-ahead log, not yet copied into the file.
void RunSql(const std::filesystem::path& file, const std::string& sql, bool leaveLog = false);

} // namespace tarmaq::test
