#pragma once

// How a failed expectation prints the program's texts: as the text itself, in UTF-8, with
// the quotes and escapes of the source, not as code units (u"\x41F\x440...") or the bytes of
// a QString. Every test program reads this first (cmake/TarmaqTest.cmake), so that no test
// sees the framework's own printer for these types.

#include "Utf8.h"

#include <gtest/gtest-printers.h>

#include <ostream>
#include <string>
#include <string_view>

#ifdef QT_CORE_LIB
#include <QString>
#include <QStringView>
#endif

namespace tarmaq::test {

inline void PrintText(std::u16string_view text, std::ostream* os) {
    *os << "u\"";
    for (const char c : text::Utf16ToUtf8(text)) {
        switch (c) {
        case '"':
            *os << "\\\"";
            break;
        case '\\':
            *os << "\\\\";
            break;
        case '\n':
            *os << "\\n";
            break;
        case '\r':
            *os << "\\r";
            break;
        case '\t':
            *os << "\\t";
            break;
        default:
            *os << c;
        }
    }
    *os << '"';
}

} // namespace tarmaq::test

namespace testing::internal {

template <> class UniversalPrinter<std::u16string> {
public:
    static void Print(const std::u16string& value, std::ostream* os) {
        tarmaq::test::PrintText(value, os);
    }
};

template <> class UniversalPrinter<std::u16string_view> {
public:
    static void Print(std::u16string_view value, std::ostream* os) {
        tarmaq::test::PrintText(value, os);
    }
};

} // namespace testing::internal

#ifdef QT_CORE_LIB
// QString lives in the global namespace: the framework finds this by its argument.
inline void PrintTo(const QString& value, std::ostream* os) {
    tarmaq::test::PrintText(value.toStdU16String(), os);
}
inline void PrintTo(QStringView value, std::ostream* os) {
    tarmaq::test::PrintText(value.toString().toStdU16String(), os);
}
#endif
