// Prints the journal that today's code writes as SQL, for tests/journal/fixtures: when the
// journal's layout changes, its output is committed as journal-v<N>.sql of the new version
// beside the older ones.
//
//   journal_fixture [folder]   the journal is made as folder/journal.db (a temporary
//                              folder unless given), the SQL goes to standard output
#include "JournalFixture.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <random>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: journal_fixture [folder]\n");
        return 2;
    }
    std::filesystem::path folder;
    const bool temporary = argc < 2;
    try {
        if (temporary) {
            std::random_device random;
            folder = std::filesystem::temp_directory_path() /
                     ("tarmaq-fixture-" + std::to_string(random()) + std::to_string(random()));
        } else {
            folder = argv[1];
        }
        std::filesystem::create_directories(folder);
        tarmaq::test::WriteTodaysJournal(folder / "journal.db");
        std::cout << tarmaq::test::DumpJournal(folder / "journal.db");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "journal_fixture: %s\n", e.what());
        return 1;
    }
    if (temporary) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return std::cout.good() ? 0 : 1;
}
