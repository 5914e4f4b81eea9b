// A program that claims a settings file the way Tarmaq Bot does, for the tests: prints
// "first" and then "show request" for each later start that asks; a later start prints
// "asked" or "not reached" and ends.
#include "SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    tarmaq::app::SingleInstance instance{std::filesystem::path(argv[1])};
    using Outcome = tarmaq::app::SingleInstance::Outcome;
    switch (instance.Claim()) {
    case Outcome::AskedTheOther:
        std::puts("asked");
        return 0;
    case Outcome::OtherNotReached:
        std::puts("not reached");
        return 0;
    case Outcome::First:
        break;
    }
    instance.OnShowRequest = [] {
        std::puts("show request");
        std::fflush(stdout);
    };
    std::puts("first");
    std::fflush(stdout);
    return application.exec();
}
