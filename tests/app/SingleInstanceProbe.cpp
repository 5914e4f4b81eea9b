// A program that claims a settings file the way Tarmaq Bot does, for the tests: prints
// "first" and then "show request" (or "start request", "stop request") for each later
// start that asks; a later start, given the request as its second argument, prints
// "asked" or "not reached" and ends. Given "brief", a first one holds the settings file a
// moment without answering, as a --status that found nothing running does, and ends.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    tarmaq::app::SingleInstance instance{std::filesystem::path(argv[1])};
    using Outcome = tarmaq::app::SingleInstance::Outcome;
    using Request = tarmaq::app::SingleInstance::Request;
    const std::string asked = argc > 2 ? argv[2] : "show";
    const Request request = asked == "start"  ? Request::Start
                            : asked == "stop" ? Request::Stop
                                              : Request::Show;
    switch (instance.Claim(request)) {
    case Outcome::AskedTheOther:
        std::puts("asked");
        return 0;
    case Outcome::OtherNotReached:
        std::puts("not reached");
        return 0;
    case Outcome::First:
        break;
    }
    if (asked == "brief") {
        std::puts("first");
        std::fflush(stdout);
        QThread::msleep(500);
        return 0;
    }
    instance.OnRequest = [](Request r) {
        std::puts(r == Request::Start  ? "start request"
                  : r == Request::Stop ? "stop request"
                                       : "show request");
        std::fflush(stdout);
    };
    std::puts("first");
    std::fflush(stdout);
    return application.exec();
}
