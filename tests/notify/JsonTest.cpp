/*
 * Feeds ParseJson whole documents and looks at the tree of JsonValue it gives back, or at the
 * empty optional it returns for text it refuses. Members are reached by Find and their text by
 * TextOf, numbers included. JsonQuoted is checked through the same parser, so writer and reader
 * must agree on the escapes.
 */
#include "Json.h"

#include <gtest/gtest.h>

using tarmaq::notify::JsonQuoted;
using tarmaq::notify::JsonValue;
using tarmaq::notify::ParseJson;

// Telegram's answers as the server writes them, and what is not JSON.
TEST(Json, ReadsTheServersAnswers) {
    const auto update = ParseJson(R"({"ok":true,"result":[{"update_id":9007199254740993,
        "message":{"message_id":7,"chat":{"id":-1001234567890,"type":"group"},
                   "text":"\/stop \"now\"\n\u0431\u043e\u0442 \ud83d\ude80"}}]})");
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->Find("ok")->boolean);
    const JsonValue& result = *update->Find("result");
    ASSERT_EQ(result.kind, JsonValue::Kind::Array);
    // Asserted, since the lines below index items[0].
    ASSERT_EQ(result.items.size(), 1u);
    // Beyond a double's 53 bits: kept as written.
    EXPECT_EQ(result.items[0].TextOf("update_id"), "9007199254740993");
    const JsonValue& message = *result.items[0].Find("message");
    EXPECT_EQ(message.Find("chat")->TextOf("id"), "-1001234567890");
    EXPECT_EQ(message.TextOf("text"), "/stop \"now\"\nбот 🚀");
    EXPECT_EQ(message.Find("nothing"), nullptr);
    EXPECT_EQ(message.Find("chat")->TextOf("type"), "group");
    EXPECT_EQ(message.TextOf("chat"), "") << "an object has no text";
}

TEST(Json, RefusesWhatIsNoJson) {
    const struct {
        const char* name;
        std::string document;
        bool json;
    } cases[] = {
        {"empty", "", false},
        {"spaces around a value", " \r\n\t{ } ", true},
        {"literals", "[true,false,null,0,-0.5e+3]", true},
        {"a cut object", R"({"ok":true)", false},
        {"a cut string", R"(["abc)", false},
        {"a trailing comma", "[1,]", false},
        {"text after the value", "{} {}", false},
        {"a bare word", "ok", false},
        {"a leading plus", "+1", false},
        {"a bad escape", R"(["\x41"])", false},
        {"a short unicode escape", R"(["\u12"])", false},
        {"a control character in a string", "[\"a\nb\"]", false},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>", false},
        {"as deep as allowed", std::string(64, '[') + std::string(64, ']'), true},
        {"deeper than allowed", std::string(66, '[') + std::string(66, ']'), false},
        {"a member without a name", R"({1:2})", false},
    };
    // Both depth documents are balanced, so only the nesting decides: 64 arrays inside one another
    // parse, 66 do not.
    for (const auto& c : cases)
        EXPECT_EQ(ParseJson(c.document).has_value(), c.json) << c.name;
}

// A lone half of a surrogate pair is no character: it reads as U+FFFD, and what follows is
// read on.
TEST(Json, ALoneSurrogateIsTheReplacementCharacter) {
    // A high half before a plain letter, a low half alone, and a high half before an escape that
    // is no low half.
    const auto value = ParseJson(R"(["\ud83dx", "\ude80", "\ud83d\u0041"])");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->items[0].text, "\xEF\xBF\xBDx");
    EXPECT_EQ(value->items[1].text, "\xEF\xBF\xBD");
    // Split in two because a hex escape takes every hex digit after it: "\xBDA" would be read as
    // one escape. The x above is no hex digit and needs no split.
    EXPECT_EQ(value->items[2].text, "\xEF\xBF\xBD"
                                    "A");
}

// What the bot writes reads back as the text it was.
TEST(Json, QuotedTextReadsBackAsItWas) {
    for (const std::string& text :
         {std::string("Бот работает, вход через портал."), std::string("a \"quoted\" \\ path"),
          std::string("lines\nand\ttabs\r"), std::string("\x01\x1f control", 10), std::string()}) {
        const std::string quoted = JsonQuoted(text);
        const auto back = ParseJson(quoted);
        ASSERT_TRUE(back) << quoted;
        EXPECT_EQ(back->kind, JsonValue::Kind::String);
        EXPECT_EQ(back->text, text) << quoted;
    }
    // The spelling itself is checked here, as the round trip would pass with any escape the parser
    // reads back.
    EXPECT_EQ(JsonQuoted("a\x01"), "\"a\\u0001\"");
}
