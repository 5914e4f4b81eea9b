// The lines a later start sends to the program that holds the settings file: each request
// is read back as it was written, and nothing else is taken for one.
#include "InstanceRequest.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <string>

using tarmaq::shell::InstanceRequest;
using tarmaq::shell::InstanceRequestLine;
using tarmaq::shell::ParseInstanceRequest;
using Kind = InstanceRequest::Kind;

TEST(InstanceRequest, EachRequestIsReadBackAsWritten) {
    std::vector<std::string> everyKey;
    for (const auto& key : tarmaq::shell::SettingKeys())
        everyKey.emplace_back(key.key);
    const InstanceRequest requests[] = {
        {Kind::Show, {}},
        {Kind::Start, {}},
        {Kind::Stop, {}},
        {Kind::Status, {}},
        {Kind::Settings, {"Login"}},
        {Kind::Settings, {"Pass", "MainPause", "Type"}},
        {Kind::Settings, everyKey},
    };
    for (const auto& request : requests) {
        const std::string line = InstanceRequestLine(request);
        SCOPED_TRACE(line);
        ASSERT_TRUE(line.ends_with('\n'));
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        EXPECT_LE(line.size(), tarmaq::shell::LongestInstanceRequest);
        EXPECT_EQ(ParseInstanceRequest(line), request);
    }
}

TEST(InstanceRequest, AnythingElseIsNoRequest) {
    const char* const lines[] = {
        "",
        "\n",
        "shows\n",
        "Show\n",
        " show\n",
        "start now\n",       // only the settings name anything after the word
        "settings\n ",       // a line break inside
        "settings login\n",  // a key as the file spells it, not another way
        "settings Colour\n", // no such key
        "settings Login Login\n",
        "settings Login  Pass\n",
        "settings Login \n",
        "settings Login=x\n", // values never travel
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ParseInstanceRequest(line));
    }
    EXPECT_FALSE(ParseInstanceRequest(
        "settings " + std::string(tarmaq::shell::LongestInstanceRequest, 'L') + "\n"));
}
