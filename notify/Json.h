#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmaq::notify {

// A JSON value as a channel's server answers it (Telegram's Bot API): small, read once, in
// a part of the program that has no Qt. A number keeps its text as written, so that an id
// of 64 bits is compared and stored without rounding.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text; // a number as written, or a string's content in UTF-8
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Made where the value is whole: a member pair of the value's own type cannot be made
    // inside its definition (clang refuses).
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // The member of that name of an object; none for anything else or no such member.
    const JsonValue* Find(std::string_view name) const;
    // The member's text when it is a string or a number; empty otherwise.
    std::string TextOf(std::string_view name) const;
};

// The document, or nullopt when it is no JSON (or nested deeper than MaxDepth).
std::optional<JsonValue> ParseJson(std::string_view document);
inline constexpr int MaxJsonDepth = 64;

// The text as a JSON string, quotes included.
std::string JsonQuoted(std::string_view utf8);

} // namespace tarmaq::notify
