#pragma once

// How a failed expectation prints the program's texts (std::u16string, QString): as the
// text itself, in UTF-8, with the quotes and escapes of the source, not as code units
// (u"\x41F\x440...") or the bytes of a QString. A std::string prints as the framework prints
// it: its own headers make that printer before this one could. Every test program reads this
// first (cmake/TarmaqTest.cmake), so that no test sees the framework's printer for these.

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

inline void PrintQuoted(std::string_view utf8, std::ostream* os) {
    *os << '"';
    for (const char c : utf8) {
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
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                static const char digits[] = "0123456789ABCDEF";
                *os << "\\x" << digits[(c >> 4) & 0xF] << digits[c & 0xF];
            } else {
                *os << c;
            }
        }
    }
    *os << '"';
}

inline void PrintText(std::u16string_view text, std::ostream* os) {
    *os << 'u';
    PrintQuoted(text::Utf16ToUtf8(text), os);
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
