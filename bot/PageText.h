#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarmaq::bot {

// A page's body text and its lines. The lines are views into the one text: reading a
// page copies it once, however many lines it has. Copies keep their own text. The lines
// are found when first asked for; a search of the text alone needs none of them.
//
// A line ends at a carriage return, a line feed, or the two together (one break); the
// breaks belong to no line. Two breaks in a row give an empty line; a break at the very
// end gives no empty last line; an empty text gives no lines.
class PageText {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::u16string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::u16string_view;

        Iterator() = default;
        Iterator(const PageText* page, std::size_t index) : page_(page), index_(index) {}
        std::u16string_view operator*() const { return (*page_)[index_]; }
        std::u16string_view operator[](difference_type n) const { return (*page_)[index_ + n]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            auto old = *this;
            ++index_;
            return old;
        }
        Iterator& operator--() {
            --index_;
            return *this;
        }
        Iterator operator--(int) {
            auto old = *this;
            --index_;
            return old;
        }
        Iterator& operator+=(difference_type n) {
            index_ += n;
            return *this;
        }
        Iterator& operator-=(difference_type n) {
            index_ -= n;
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const Iterator& a, const Iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        const PageText* page_ = nullptr;
        std::size_t index_ = 0;
    };

    PageText() = default;
    explicit PageText(std::u16string text) { Assign(std::move(text)); }

    // The text becomes this page's.
    void Assign(std::u16string text);

    // The whole text, breaks included.
    std::u16string_view Text() const { return text_; }

    // Tells texts apart: a page and its copies share one, and every text assigned gets a
    // new one. What is found in a text can be kept by it.
    std::uint64_t Revision() const { return revision_; }

    std::size_t size() const { return Lines().size(); }
    bool empty() const { return text_.empty(); }
    std::u16string_view operator[](std::size_t i) const {
        const Line& line = Lines()[i];
        return std::u16string_view(text_).substr(line.start, line.length);
    }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // The line that holds the text's character at `pos`, which is no break.
    std::u16string_view LineAround(std::size_t pos) const;
    // The index of the line that holds the text's character at `pos`, which is no break.
    std::size_t LineAt(std::size_t pos) const;
    // Where in the text a line (a view of this page's) ends.
    std::size_t EndOf(std::u16string_view line) const {
        return std::size_t(line.data() - text_.data()) + line.size();
    }

    // Whether a pattern can be looked for in the whole text in place of line by line: it
    // is not empty and holds no line break, so its first place is on the first line
    // that holds it.
    static bool OnOneLine(std::u16string_view pattern) {
        return !pattern.empty() && pattern.find_first_of(u"\r\n") == std::u16string_view::npos;
    }

    // The index of the first line at or after `from` that holds the pattern; size() when
    // none does. A pattern with a line break is on no line; an empty one is on every line.
    std::size_t FirstLineWith(std::u16string_view pattern, std::size_t from = 0) const;

    // Whether the lines, each followed by CR LF, hold the marker.
    bool Contains(std::u16string_view marker) const;

private:
    struct Line {
        std::size_t start;
        std::size_t length;
    };
    const std::vector<Line>& Lines() const;

    std::u16string text_;
    std::uint64_t revision_ = 0;
    // Found on first use: the page is read on the UI thread only.
    mutable std::vector<Line> lines_;
    mutable bool split_ = true;
};

} // namespace tarmaq::bot
