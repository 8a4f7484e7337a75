#pragma once
// A line's data rows held in one block of text, each row followed by a line
// feed, beside the end of every row. The block is the per-line file's text
// as it stands; a row costs its text, its line feed and a 4-byte offset.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace pravix::project {

class Rows {
public:
    // The low 32 bits of a row's end; the rows at which the ends pass a
    // multiple of 4 GiB are kept aside, so any size of text works.
    using Offset = std::uint32_t;
    using value_type = std::string_view;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = const std::string_view;

        const_iterator() = default;
        const std::string_view operator*() const noexcept { return (*rows_)[i_]; }
        const std::string_view operator[](difference_type k) const noexcept {
            return (*rows_)[static_cast<std::size_t>(static_cast<difference_type>(i_) + k)];
        }
        const_iterator& operator++() noexcept {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator old = *this;
            ++i_;
            return old;
        }
        const_iterator& operator--() noexcept {
            --i_;
            return *this;
        }
        const_iterator operator--(int) noexcept {
            const_iterator old = *this;
            --i_;
            return old;
        }
        const_iterator& operator+=(difference_type k) noexcept {
            i_ = static_cast<std::size_t>(static_cast<difference_type>(i_) + k);
            return *this;
        }
        const_iterator& operator-=(difference_type k) noexcept { return *this += -k; }
        friend const_iterator operator+(const_iterator it, difference_type k) noexcept { return it += k; }
        friend const_iterator operator+(difference_type k, const_iterator it) noexcept { return it += k; }
        friend const_iterator operator-(const_iterator it, difference_type k) noexcept { return it -= k; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.i_ == b.i_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) noexcept {
            return a.i_ <=> b.i_;
        }

    private:
        friend class Rows;
        const_iterator(const Rows* rows, std::size_t i) : rows_(rows), i_(i) {}
        const Rows* rows_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;

    Rows() = default;
    Rows(std::initializer_list<std::string_view> rows);
    ~Rows() { std::free(text_); }
    Rows(const Rows& other);
    Rows& operator=(const Rows& other);
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;

    std::size_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    // Const, so that a row cannot look assignable.
    const std::string_view operator[](std::size_t i) const noexcept {
        const std::size_t start = i == 0 ? 0 : end_of(i - 1);
        return {text_ + start, end_of(i) - start - 1};
    }
    const std::string_view front() const noexcept { return (*this)[0]; }
    const std::string_view back() const noexcept { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }

    // Every row followed by a line feed.
    std::string_view text() const noexcept { return {text_, size_}; }
    // The same for rows [first, last).
    std::string_view text(std::size_t first, std::size_t last) const noexcept {
        const std::size_t start = first == 0 ? 0 : end_of(first - 1);
        const std::size_t stop = last == 0 ? 0 : end_of(last - 1);
        return {text_ + start, stop - start};
    }

    // Rows and bytes of text (line feeds included) held without growing.
    std::size_t capacity() const noexcept { return ends_.capacity(); }
    std::size_t text_capacity() const noexcept { return capacity_; }
    void reserve(std::size_t rows, std::size_t bytes);
    // No rows; the room stays.
    void clear() noexcept;

    void push_back(std::string_view row);
    void emplace_back(std::string_view row) { push_back(row); }
    // One row made of `parts` in order.
    void push_joined(std::initializer_list<std::string_view> parts);
    // Every line of `lines` as a row: rows end at line feeds, a last row
    // without one counts, an empty text gives none.
    void append_lines(std::string_view lines);
    void append(const Rows& other);
    // The rows of `other` appended with their text still to come: returns
    // where it goes, for copy_text(at, other). The text of those rows is
    // undefined until then; copies of different rows may run at once.
    std::size_t append_rows_only(const Rows& other);
    void copy_text(std::size_t at, const Rows& other) noexcept {
        if (other.size_ != 0) {
            std::memcpy(text_ + at, other.text_, other.size_);
        }
    }

    // Appends `rows` rows of `bytes` text, line feeds included, written in
    // place by fill(text, ends, base): the rows' text, each row followed by
    // a line feed, into text[0, bytes), and into ends[k] the low 32 bits of
    // base + (the offset in `text` just past row k's line feed). Each row
    // must be shorter than 4 GiB.
    template <typename Fill>
    void append_in_place(std::size_t rows, std::size_t bytes, Fill&& fill) {
        grow_to(size_ + bytes);
        const std::size_t first = ends_.size();
        ends_.resize(first + rows);
        try {
            fill(text_ + size_, ends_.data() + first, static_cast<std::uint64_t>(size_));
        } catch (...) {
            ends_.resize(first);  // the rows before stay as they were
            throw;
        }
        size_ += bytes;
        note_wraps(first);
    }

    friend bool operator==(const Rows& a, const Rows& b) noexcept;

private:
    std::size_t end_of(std::size_t i) const noexcept {
        std::size_t high = 0;
        if (!wraps_.empty()) {
            high = wrap_count(i);
        }
        return (high << 32) | ends_[i];
    }
    std::size_t wrap_count(std::size_t i) const noexcept;
    // True when `text` lies in this store's block.
    bool holds(std::string_view text) const noexcept;
    void grow_to(std::size_t bytes);
    void end_row();
    void note_wraps(std::size_t first);

    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<Offset> ends_;
    // For k = 1, 2, ...: the first row whose end is at k * 4 GiB or beyond.
    std::vector<std::size_t> wraps_;
};

}  // namespace pravix::project
