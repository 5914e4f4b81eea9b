#include "NavigationSound.h"

#include <gtest/gtest.h>

using namespace tarmaq::app;
using namespace tarmaq::platform;

namespace {
const std::u16string Sound = u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
const std::u16string User = u"S-1-5-21-111-222-333-1001";
const std::u16string Other = u"S-1-5-21-111-222-333-1002";
} // namespace

TEST(NavigationSound, EmptiesTheRunningUsersSoundOnly) {
    // Another signed-in user's key comes last in the enumeration, and the running user's
    // "_Classes" twin holds the same path: neither is touched.
    MemoryHive hive;
    for (const auto* key : {u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"})
        hive.AddKey(key);
    hive.AddKey(User + Sound, u"start.wav");
    hive.AddKey(User + u"_Classes" + Sound, u"classes.wav");
    hive.AddKey(Other + Sound, u"other.wav");
    hive.SetCurrentUser(User);
    SilenceNavigationSound(hive);
    EXPECT_EQ(*hive.DefaultValue(User + Sound), u"");
    EXPECT_EQ(*hive.DefaultValue(User + u"_Classes" + Sound), u"classes.wav");
    EXPECT_EQ(*hive.DefaultValue(Other + Sound), u"other.wav");
}

TEST(NavigationSound, FailsWhenTheUsersKeyCannotBeOpenedAndCreatesNothing) {
    MemoryHive unknownUser; // the token's user could not be read
    unknownUser.AddKey(Other + Sound, u"x.wav");
    EXPECT_THROW(SilenceNavigationSound(unknownUser), RegistryError);
    EXPECT_EQ(*unknownUser.DefaultValue(Other + Sound), u"x.wav");

    MemoryHive noSoundKey;
    noSoundKey.AddKey(User + u"\\AppEvents");
    noSoundKey.AddKey(Other + Sound, u"x.wav");
    noSoundKey.SetCurrentUser(User);
    EXPECT_THROW(SilenceNavigationSound(noSoundKey), RegistryError);
    EXPECT_EQ(noSoundKey.DefaultValue(User + Sound), nullptr);
    EXPECT_EQ(*noSoundKey.DefaultValue(Other + Sound), u"x.wav");
}

TEST(NavigationSound, TheSystemHiveRunsThrough) {
    EXPECT_NO_THROW(SilenceNavigationSound(SystemHive()));
}
