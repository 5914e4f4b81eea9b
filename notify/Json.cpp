/*
 * Turns JSON text into a tree of JsonValue, finds members in it, and writes a text out as a JSON
 * string. ParseJson hands the document to a Reader, a recursive descent with one cursor, at_:
 * Value looks at the next character and passes on to Object, Array, String, Number or Word, and
 * Object and Array call Value again for their contents. A failed step is passed up as false and
 * Document then gives nullopt, so no half-read tree gets out.
 */
#include "Json.h"

#include <cstdint>

namespace tarmaq::notify {

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
// noexcept lets a growing vector move its elements, with their whole subtrees, instead of copying
// them.
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

const JsonValue* JsonValue::Find(std::string_view name) const {
    if (kind != Kind::Object)
        return nullptr;
    // With a repeated name the first one wins: in {"a":1,"a":2} a search for "a" finds 1.
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

std::string JsonValue::TextOf(std::string_view name) const {
    const JsonValue* value = Find(name);
    // A missing member, a null, a bool and an empty string all come back as empty text; a caller
    // that must tell them apart needs Find.
    if (!value || (value->kind != Kind::String && value->kind != Kind::Number))
        return {};
    return value->text;
}

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> Document() {
        JsonValue value;
        if (!Value(value, 0))
            return std::nullopt;
        Space();
        // Only whitespace may follow the value: "{} x" is refused here.
        if (at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    void Space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Skips whitespace even when c is not there, but steps over c only on a match, so after a
    // failed Take another character can be tried at the same place.
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool Word(std::string_view word) {
        // substr stops at the end of the text, so a document that ends inside the word compares
        // unequal and nothing is read past it.
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    bool Value(JsonValue& value, int depth) {
        // The outermost value has depth 0 and each container adds 1, so a value at depth 65 is
        // refused; this bounds the recursion on the stack.
        if (depth > MaxJsonDepth)
            return false;
        Space();
        if (at_ >= text_.size())
            return false;
        switch (text_[at_]) {
        case '{':
            return Object(value, depth);
        case '[':
            return Array(value, depth);
        case '"':
            value.kind = JsonValue::Kind::String;
            return String(value.text);
        case 't':
            value.kind = JsonValue::Kind::Bool;
            value.boolean = true;
            return Word("true");
        case 'f':
            value.kind = JsonValue::Kind::Bool;
            return Word("false");
        case 'n':
            return Word("null");
        default:
            // Whatever starts no other value is tried as a number, so a stray character fails
            // there.
            value.kind = JsonValue::Kind::Number;
            return Number(value.text);
        }
    }

    bool Object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++at_;
        // The empty object is settled before the loop; after a comma a name is required, so
        // {"a":1,} is refused.
        if (Take('}'))
            return true;
        do {
            Space();
            std::string name;
            // String steps over its first character unchecked, so the quote has to be tested
            // before it is called.
            if (at_ >= text_.size() || text_[at_] != '"' || !String(name) || !Take(':'))
                return false;
            JsonValue member;
            if (!Value(member, depth + 1))
                return false;
            value.members.emplace_back(std::move(name), std::move(member));
        } while (Take(','));
        return Take('}');
    }

    bool Array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++at_;
        if (Take(']'))
            return true;
        do {
            JsonValue item;
            // After a comma a ']' starts no value, so [1,] fails here.
            if (!Value(item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
        } while (Take(','));
        return Take(']');
    }

    bool Digits() {
        const auto from = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        return at_ > from;
    }

    bool Number(std::string& out) {
        const auto from = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            ++at_;
        // A leading 0 ends the whole part: in "01" the 1 is left over, and the caller refuses it.
        if (at_ < text_.size() && text_[at_] == '0')
            ++at_;
        else if (!Digits())
            return false;
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!Digits())
                return false;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                ++at_;
            if (!Digits())
                return false;
        }
        out.assign(text_.substr(from, at_ - from));
        return true;
    }

    bool Hex4(std::uint32_t& unit) {
        // All four digits must be there, since the loop reads them without a bounds check.
        if (at_ + 4 > text_.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= std::uint32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Writes one code point as one to four bytes, the lead byte taking the highest bits and each
    // later byte six more: 0x416 gives 0xC0|0x10 and 0x80|0x16, the bytes D0 96. Surrogates must
    // be sorted out before the call.
    static void PutUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    bool String(std::string& out) {
        ++at_; // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            switch (text_[at_++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!Hex4(unit))
                    return false;
                if (unit >= 0xD800 && unit < 0xDC00) {
                    // A high surrogate: its low half follows as an escape of its own.
                    std::uint32_t low = 0;
                    if (text_.substr(at_, 2) == "\\u") {
                        const auto mark = at_;
                        at_ += 2;
                        if (!Hex4(low))
                            return false;
                        if (low >= 0xDC00 && low < 0xE000) {
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600.
                            PutUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                            break;
                        }
                        at_ = mark;
                    }
                    PutUtf8(out, 0xFFFD);
                } else if (unit >= 0xDC00 && unit < 0xE000) {
                    // A low half with no high half before it stands for no character either.
                    PutUtf8(out, 0xFFFD);
                } else {
                    PutUtf8(out, unit);
                }
                break;
            }
            default:
                return false;
            }
        }
        return false; // no closing quote
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<JsonValue> ParseJson(std::string_view document) {
    return Reader(document).Document();
}

// Escapes the quote, the backslash and control characters; all other bytes go through as they are,
// so the result is valid UTF-8 only if the input was.
std::string JsonQuoted(std::string_view utf8) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += Hex[(c >> 4) & 0xF];
                out += Hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

} // namespace tarmaq::notify
