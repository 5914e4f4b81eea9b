#include "MarkFinder.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace tarmaq::bot {

MarkFinder::MarkFinder(std::vector<std::u16string_view> patterns) : patterns_(std::move(patterns)) {
    if (patterns_.empty() || patterns_.size() > 0xFFFF)
        throw std::invalid_argument("MarkFinder: between 1 and 65535 patterns");
    window_ = 255; // the longest move a shift holds
    for (const auto pattern : patterns_) {
        if (pattern.size() < 2)
            throw std::invalid_argument("MarkFinder: a pattern of fewer than two characters");
        window_ = std::min(window_, pattern.size());
    }
    // A pair ending at q in a pattern's first window lets the window move window - 1 - q.
    shift_.fill(std::uint8_t(window_ - 1));
    std::array<std::uint16_t, Buckets> counts{};
    for (const auto pattern : patterns_) {
        for (std::size_t q = 1; q < window_; ++q) {
            auto& shift = shift_[Hash(pattern[q - 1], pattern[q])];
            shift = std::min(shift, std::uint8_t(window_ - 1 - q));
        }
        ++counts[Hash(pattern[window_ - 2], pattern[window_ - 1])];
    }
    for (std::size_t h = 0; h < Buckets; ++h)
        bucketStart_[h + 1] = std::uint16_t(bucketStart_[h] + counts[h]);
    ending_.resize(patterns_.size());
    std::array<std::uint16_t, Buckets> filled{};
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const std::size_t h = Hash(patterns_[i][window_ - 2], patterns_[i][window_ - 1]);
        ending_[bucketStart_[h] + filled[h]++] = std::uint16_t(i);
    }
}

std::size_t MarkFinder::IndexOf(std::u16string_view pattern) const {
    return std::size_t(std::find(patterns_.begin(), patterns_.end(), pattern) - patterns_.begin());
}

void MarkFinder::Compare(std::u16string_view text, std::size_t windowEnd,
                         std::vector<std::pair<std::size_t, std::size_t>>& hits) const {
    const std::size_t start = windowEnd + 1 - window_;
    const std::size_t h = Hash(text[windowEnd - 1], text[windowEnd]);
    for (std::size_t k = bucketStart_[h]; k < bucketStart_[h + 1]; ++k) {
        const auto pattern = patterns_[ending_[k]];
        if (pattern.size() <= text.size() - start && text.substr(start, pattern.size()) == pattern)
            hits.emplace_back(ending_[k], start);
    }
}

std::vector<std::vector<std::size_t>> MarkFinder::PlacesIn(std::u16string_view text) const {
    std::vector<std::vector<std::size_t>> places(patterns_.size());
    const std::size_t n = text.size();
    if (n < window_)
        return places;
    const char16_t* const t = text.data();
    const std::uint8_t* const shift = shift_.data();
    // Each move of a window waits for the read before it, so the text is walked in several
    // stretches at once, each with a window of its own: the moves of one do not wait for
    // the others'. A stretch holds the windows that end in it, so every place is in one.
    constexpr std::size_t Stretches = 8;
    const std::size_t first = window_ - 1, ends = n - first;
    std::size_t at[Stretches], end[Stretches]; // the windows' last characters, and where they stop
    std::vector<std::pair<std::size_t, std::size_t>> hits[Stretches]; // (pattern, place)
    for (std::size_t k = 0; k < Stretches; ++k) {
        at[k] = first + ends * k / Stretches;
        end[k] = first + ends * (k + 1) / Stretches;
    }
    const std::size_t most = window_ - 1; // the longest move
    for (;;) {
        // As many moves as keep every window inside its stretch, however far each goes.
        std::size_t room = std::numeric_limits<std::size_t>::max();
        for (std::size_t k = 0; k < Stretches; ++k)
            room = std::min(room, end[k] > at[k] ? end[k] - at[k] : 0);
        if (room == 0)
            break;
        for (std::size_t moves = (room + most - 1) / most; moves > 0; --moves) {
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
            for (std::size_t k = 0; k < Stretches; ++k) {
                std::size_t move = shift[Hash(t[at[k] - 1], t[at[k]])];
                if (move == 0) [[unlikely]] {
                    Compare(text, at[k], hits[k]);
                    move = 1;
                }
                at[k] += move;
            }
        }
    }
    for (std::size_t k = 0; k < Stretches; ++k) {
        for (; at[k] < end[k]; ++at[k]) {
            const std::size_t move = shift[Hash(t[at[k] - 1], t[at[k]])];
            if (move == 0)
                Compare(text, at[k], hits[k]);
            else
                at[k] += move - 1;
        }
        for (const auto& [pattern, place] : hits[k])
            places[pattern].push_back(place);
    }
    return places;
}

} // namespace tarmaq::bot
