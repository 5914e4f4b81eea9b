#include "CharacterReferences.h"

#include "Utf8.h"

#include <gtest/gtest.h>

using namespace tarmaq::bot;
using tarmaq::text::Utf16ToUtf8;

TEST(Text, CharacterReferencesInLinkTargetsAreDecoded) {
    struct Case {
        std::u16string in, out;
    };
    for (const auto& c :
         {Case{u"http://g/x?a=1&amp;b=2", u"http://g/x?a=1&b=2"},
          Case{u"&lt;&gt;&quot;&#39;&#x41;&#66;", u"<>\"'AB"},
          Case{u"&amp;amp;", u"&amp;"}, // decoded once
          Case{u"&#128512;", u"\U0001F600"},
          Case{u"a & b &unknown; &#; &#xZZ; &#55296;", u"a & b &unknown; &#; &#xZZ; &#55296;"}}) {
        EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << Utf16ToUtf8(c.in);
    }
}
