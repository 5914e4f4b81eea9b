#include "NavigationSound.h"

#include <gtest/gtest.h>

using namespace tarmaq::app;
using namespace tarmaq::platform;

namespace {
const std::u16string Sound = u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
const std::u16string User = u"S-1-5-21-111-222-333-1001";
const std::u16string Other = u"S-1-5-21-111-222-333-1002";
} // namespace

TEST(NavigationSound, ChoosesTheLastUserKeyThatIsNoClassesKey) {
    EXPECT_EQ(ChooseUserKey({u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20", User,
                             User + u"_Classes"}),
              User);
    EXPECT_EQ(ChooseUserKey({User, Other}), Other);
    EXPECT_EQ(ChooseUserKey({Other, User, Other + u"_Classes"}), User);
    EXPECT_EQ(ChooseUserKey({u"s-1-5-21-lower", u"S-1-5-18"}), u"") << "case-sensitive";
    EXPECT_EQ(ChooseUserKey({}), u"");
}

TEST(NavigationSound, EmptiesTheChosenUsersSound) {
    MemoryHive hive;
    for (const auto* key : {u".DEFAULT", u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"})
        hive.AddKey(key);
    hive.AddKey(User + Sound, u"start.wav");
    hive.AddKey(User + u"_Classes" + Sound, u"classes.wav");
    SilenceNavigationSound(hive);
    EXPECT_EQ(*hive.DefaultValue(User + Sound), u"");
    EXPECT_EQ(*hive.DefaultValue(User + u"_Classes" + Sound), u"classes.wav");

    MemoryHive two;
    two.AddKey(User + Sound, u"a.wav");
    two.AddKey(Other + Sound, u"b.wav");
    SilenceNavigationSound(two);
    EXPECT_EQ(*two.DefaultValue(User + Sound), u"a.wav");
    EXPECT_EQ(*two.DefaultValue(Other + Sound), u"");
}

TEST(NavigationSound, FailsWhenTheKeyCannotBeOpenedAndCreatesNothing) {
    MemoryHive noUser;
    noUser.AddKey(u"S-1-5-18" + Sound, u"x.wav");
    EXPECT_THROW(SilenceNavigationSound(noUser), RegistryError);

    MemoryHive noSoundKey;
    noSoundKey.AddKey(User + u"\\AppEvents");
    EXPECT_THROW(SilenceNavigationSound(noSoundKey), RegistryError);
    EXPECT_EQ(noSoundKey.DefaultValue(User + Sound), nullptr);

    MemoryHive empty;
    EXPECT_THROW(SilenceNavigationSound(empty), RegistryError);
}

TEST(NavigationSound, TheSystemHiveRunsThrough) {
    EXPECT_NO_THROW(SilenceNavigationSound(SystemHive()));
}
