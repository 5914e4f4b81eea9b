// A failed expectation shows the program's texts as text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(Printers, TextsPrintAsTheTextTheyHold) {
    struct Case {
        std::u16string text;
        std::string printed;
    };
    // The last text passes its length of 4 because a constructor given just the pointer would stop
    // at the embedded null and keep only "a".
    const Case cases[] = {
        {u"Собираем прибыль...", "u\"Собираем прибыль...\""},
        {u"", "u\"\""},
        {u"say \"hi\"\\ now\n\tend", "u\"say \\\"hi\\\"\\\\ now\\n\\tend\""},
        {u"ключ \U0001F511", "u\"ключ \U0001F511\""},
        {std::u16string(u"a\0b\x01", 4),
         "u\"a\\x00b\\x01\""}, // no control byte reaches the console
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::testing::PrintToString(c.text), c.printed);
        // The view is checked as well as the string because googletest picks its printer by the
        // static type of the value.
        EXPECT_EQ(::testing::PrintToString(std::u16string_view(c.text)), c.printed);
    }
}

TEST(Printers, AFailedComparisonOfTextsSaysBothTexts) {
    const std::u16string said = u"Бот остановлен.";
    // The message is built directly, since a real failed EXPECT_EQ would fail this test too; the
    // final false says that case was not ignored.
    const std::string message =
        ::testing::internal::EqFailure("said", "expected", ::testing::PrintToString(said),
                                       ::testing::PrintToString(std::u16string(u"Старт")), false)
            .failure_message();
    EXPECT_NE(message.find("u\"Бот остановлен.\""), std::string::npos) << message;
    EXPECT_NE(message.find("u\"Старт\""), std::string::npos) << message;
}
