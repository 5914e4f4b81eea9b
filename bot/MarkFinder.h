#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmaq::bot {

// Finds every place of several patterns in a text in one pass over it, for the marks a
// page step looks for together. A window as long as the shortest pattern moves along the
// text by what its last two characters allow (Wu and Manber's skips); only where they end
// a pattern's first window-length characters are the patterns compared. Every place is
// found, overlapping ones too. The patterns must outlive the finder.
class MarkFinder {
public:
    // Each pattern holds at least two characters.
    explicit MarkFinder(std::vector<std::u16string_view> patterns);

    std::size_t size() const { return patterns_.size(); }
    std::u16string_view operator[](std::size_t i) const { return patterns_[i]; }
    // The index of the pattern, or size() when it is none of them.
    std::size_t IndexOf(std::u16string_view pattern) const;

    // The places of each pattern in the text (0-based, in order), by the patterns' order.
    std::vector<std::vector<std::size_t>> PlacesIn(std::u16string_view text) const;

private:
    // The patterns that end where the window ends, at windowEnd, added to hits.
    void Compare(std::u16string_view text, std::size_t windowEnd,
                 std::vector<std::pair<std::size_t, std::size_t>>& hits) const;

    static constexpr std::size_t Buckets = 4096;
    static std::size_t Hash(char16_t a, char16_t b) {
        return ((std::size_t(a) << 5) ^ b) & (Buckets - 1);
    }

    std::vector<std::u16string_view> patterns_;
    std::size_t window_ = 0;
    // How far the window may move when its last two characters hash here.
    std::array<std::uint8_t, Buckets> shift_{};
    // The patterns whose first window-length characters end in a pair with this hash, as
    // runs of `ending_` from `bucketStart_[h]` to `bucketStart_[h + 1]`.
    std::array<std::uint16_t, Buckets + 1> bucketStart_{};
    std::vector<std::uint16_t> ending_;
};

} // namespace tarmaq::bot
