/*
 * Keeps the rows' text in one growing block and, in step with it, the low 32 bits of each row's
 * end plus the rows where the ends pass 4 GiB multiples. Appending makes room first, then writes
 * text, then records ends, because growth may move the block. For the same reason a row view
 * obtained earlier can dangle after an append, and input lying inside the block gets special
 * handling.
 */
#include "project/row_store.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace pravix::project {

Rows::Rows(std::initializer_list<std::string_view> rows) {
    std::size_t bytes = 0;
    for (const std::string_view row : rows) {
        bytes += row.size() + 1;
    }
    reserve(rows.size(), bytes);
    for (const std::string_view row : rows) {
        push_back(row);
    }
}

// Room is made only for the text in use, so spare capacity is not copied.
Rows::Rows(const Rows& other) : ends_(other.ends_), wraps_(other.wraps_) {
    grow_to(other.size_);
    if (other.size_ != 0) {
        std::memcpy(text_, other.text_, other.size_);
    }
    size_ = other.size_;
}

Rows& Rows::operator=(const Rows& other) {
    if (this != &other) {
        // The copy is made before this store changes, so a failed allocation leaves the old rows
        // intact.
        Rows copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Rows::Rows(Rows&& other) noexcept
    : text_(std::exchange(other.text_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      ends_(std::move(other.ends_)),
      wraps_(std::move(other.wraps_)) {
    // size() comes from ends_, and a moved-from vector need not be empty. Clearing keeps the
    // source a valid empty store beside its null block.
    other.ends_.clear();
    other.wraps_.clear();
}

Rows& Rows::operator=(Rows&& other) noexcept {
    if (this != &other) {
        std::free(text_);
        text_ = std::exchange(other.text_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        ends_ = std::move(other.ends_);
        wraps_ = std::move(other.wraps_);
        other.ends_.clear();
        other.wraps_.clear();
    }
    return *this;
}

// Gives the high 32 bits of row i's end as the number of entries not above i. With wraps_ {5, 9},
// row 4 gives 0, row 5 gives 1 and row 9 gives 2.
std::size_t Rows::wrap_count(std::size_t i) const noexcept {
    return static_cast<std::size_t>(std::upper_bound(wraps_.begin(), wraps_.end(), i) - wraps_.begin());
}

void Rows::grow_to(std::size_t bytes) {
    if (bytes <= capacity_) {
        return;
    }
    // Large blocks grow in place or by remapping, without a second copy
    // of the text resident.
    const std::size_t target = std::max({bytes, capacity_ + capacity_ / 2, std::size_t{64}});
    void* grown = std::realloc(text_, target);
    // A failed realloc leaves the old block valid and still owned by text_, so throwing here loses
    // no rows.
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    text_ = static_cast<char*>(grown);
    capacity_ = target;
}

// Takes exactly the bytes asked for, without the extra half that grow_to adds.
void Rows::reserve(std::size_t rows, std::size_t bytes) {
    ends_.reserve(rows);
    if (bytes > capacity_) {
        void* grown = std::realloc(text_, bytes);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        text_ = static_cast<char*>(grown);
        capacity_ = bytes;
    }
}

void Rows::clear() noexcept {
    size_ = 0;
    ends_.clear();
    wraps_.clear();
}

// The caller must already have made room for the line feed and copied the row's text.
void Rows::end_row() {
    text_[size_++] = '\n';
    const std::size_t high = size_ >> 32;
    // A loop, since one very long row can pass several multiples and then appears once for each.
    // The index is taken before the push, so it names the row being ended.
    while (wraps_.size() < high) {
        wraps_.push_back(ends_.size());
    }
    ends_.push_back(static_cast<Offset>(size_));
}

// Compares addresses as integers, because ordering pointers into unrelated blocks is not defined.
// Empty text never counts as held, as there is nothing to copy from it.
bool Rows::holds(std::string_view text) const noexcept {
    const auto p = reinterpret_cast<std::uintptr_t>(text.data());
    const auto t = reinterpret_cast<std::uintptr_t>(text_);
    return text_ != nullptr && !text.empty() && p >= t && p < t + capacity_;
}

void Rows::push_back(std::string_view row) {
    if (holds(row)) {
        // A row of this store: its place survives the growth, its address not.
        const std::size_t at = static_cast<std::size_t>(row.data() - text_);
        grow_to(size_ + row.size() + 1);
        row = std::string_view(text_ + at, row.size());
    } else {
        grow_to(size_ + row.size() + 1);
    }
    if (!row.empty()) {
        std::memmove(text_ + size_, row.data(), row.size());
    }
    size_ += row.size();
    end_row();
}

void Rows::push_joined(std::initializer_list<std::string_view> parts) {
    std::size_t length = 1;
    bool own = false;
    for (const std::string_view part : parts) {
        length += part.size();
        own = own || holds(part);
    }
    // Growth could move the block from under a part that lies in it, so the row is first joined in
    // a separate string.
    if (own) {
        std::string row;
        row.reserve(length);
        for (const std::string_view part : parts) {
            row += part;
        }
        push_back(row);
        return;
    }
    grow_to(size_ + length);
    for (const std::string_view part : parts) {
        if (!part.empty()) {
            std::memcpy(text_ + size_, part.data(), part.size());
            size_ += part.size();
        }
    }
    end_row();
}

// "a\n\nb" gives three rows, the middle one empty, and takes five bytes with the added line feed.
// A carriage return stays part of its row.
void Rows::append_lines(std::string_view lines) {
    if (lines.empty()) {
        return;
    }
    // The copy lies outside the block, so the nested call takes the normal path and does not
    // recurse again.
    if (holds(lines)) {
        const std::string copy(lines);
        append_lines(copy);
        return;
    }
    const bool ended = lines.back() == '\n';
    const std::size_t length = lines.size() + (ended ? 0 : 1);
    grow_to(size_ + length);
    char* const at = text_ + size_;
    std::memcpy(at, lines.data(), lines.size());
    if (!ended) {
        at[lines.size()] = '\n';
    }
    const std::size_t base = size_;
    std::size_t pos = 0;
    while (pos < length) {
        // Always found: the text ends with a line feed.
        const auto* lf = static_cast<const char*>(std::memchr(at + pos, '\n', length - pos));
        pos = static_cast<std::size_t>(lf - at) + 1;
        const std::size_t end = base + pos;
        while (wraps_.size() < (end >> 32)) {
            wraps_.push_back(ends_.size());
        }
        ends_.push_back(static_cast<Offset>(end));
    }
    size_ += length;
}

void Rows::append(const Rows& other) {
    // Growing would change the source while it is being read, so a self-append works from a copy.
    if (&other == this) {
        const Rows copy(other);
        append(copy);
        return;
    }
    copy_text(append_rows_only(other), other);
}

// Shifts the other store's ends by the present size: with 10 bytes here, ends 3 and 7 become 13
// and 17. All growth happens in this step, so copy_text can run later without moving the block.
std::size_t Rows::append_rows_only(const Rows& other) {
    const std::size_t before = size_;
    if (other.empty()) {
        return before;
    }
    grow_to(size_ + other.size_);
    const std::size_t first = ends_.size();
    ends_.resize(first + other.ends_.size());
    const auto base = static_cast<Offset>(size_);  // sums wrap as the offsets do
    std::transform(other.ends_.begin(), other.ends_.end(), ends_.begin() + static_cast<std::ptrdiff_t>(first),
                   [base](Offset e) { return static_cast<Offset>(base + e); });
    size_ += other.size_;
    // Skipped when the old and new sizes share their high bits and the other store has no wraps,
    // as no new end can then pass a multiple.
    if ((before >> 32) != (size_ >> 32) || !other.wraps_.empty()) {
        // Where the joined ends pass each multiple of 4 GiB, from the full ends.
        std::size_t k = wraps_.size() + 1;
        for (std::size_t i = 0; i < other.size(); ++i) {
            const std::size_t end = before + other.end_of(i);
            while ((k << 32) <= end) {
                wraps_.push_back(first + i);
                ++k;
            }
        }
    }
    return before;
}

void Rows::note_wraps(std::size_t first) {
    if (first == ends_.size()) {
        return;
    }
    // Starts from the end of the row before the new ones, so a wrap in the first new row is seen
    // too.
    const std::size_t start = first == 0 ? 0 : end_of(first - 1);
    if ((start >> 32) == (size_ >> 32)) {
        return;
    }
    // Each new row is shorter than 4 GiB: its end passes a multiple exactly
    // where its low bits fall below the previous end's.
    Offset previous = static_cast<Offset>(start);
    for (std::size_t i = first; i < ends_.size(); ++i) {
        // After an end of 4294967290, a row taking 20 bytes ends at low bits 14, which is smaller
        // and so marks a wrap.
        if (ends_[i] < previous) {
            wraps_.push_back(i);
        }
        previous = ends_[i];
    }
}

bool operator==(const Rows& a, const Rows& b) noexcept {
    // Text alone would not do: a row pushed with a line feed inside has the same text as two rows
    // but different ends. Capacity plays no part.
    return a.ends_ == b.ends_ && a.wraps_ == b.wraps_ && a.text() == b.text();
}

}  // namespace pravix::project
