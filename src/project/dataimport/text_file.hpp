#pragma once
// Reading a data text file into memory, once, as UTF-8.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace pravix::dataimport {

// What one data file may cost. A file beyond these limits is refused as
// "Wrong file type or corrupt data"; none of them stops a real data file
// (a 200 MB file of 17-digit numbers is about 10^7 cells on 10^6 lines).
inline constexpr std::size_t kMaxFileBytes = std::size_t{512} << 20;  // bytes on disk
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;    // one line, its end excluded
inline constexpr std::size_t kMaxCells = std::size_t{1} << 27;        // cells of the whole table

// A file's text as UTF-8, its byte-order mark removed. The byte just after the
// text (text()[size()]) is always '0': the table uses it for cells it fills in.
class DecodedText {
public:
    // `begin[size]` must be '0' (decode_text and read_text_file see to it).
    DecodedText(std::shared_ptr<const char[]> storage, const char* begin, std::size_t size)
        : storage_(std::move(storage)), begin_(begin), size_(size) {}

    std::string_view text() const noexcept { return {begin_, size_}; }
    const char* data() const noexcept { return begin_; }
    std::size_t size() const noexcept { return size_; }
    const std::shared_ptr<const char[]>& storage() const noexcept { return storage_; }

private:
    std::shared_ptr<const char[]> storage_;
    const char* begin_;
    std::size_t size_;
};

// Reads the whole file once. A UTF-8 byte-order mark is dropped, a UTF-16 one
// (either byte order) selects UTF-16; anything else must be strict UTF-8.
// Absent when the content is not text: a NUL character, bytes that do not
// decode, a file larger than kMaxFileBytes, or something that is neither a
// regular file nor a directory. A file that cannot be opened or read, a
// directory among them, throws pravix::OSError.
std::optional<DecodedText> read_text_file(const std::filesystem::path& path);

// Decodes bytes as read from a file, by the rules of read_text_file.
std::optional<DecodedText> decode_text(std::string_view bytes);

// Asks the system to back a large, not yet touched block with huge pages
// (fewer page faults when it is filled); does nothing for small blocks or
// where the system does not offer them.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

// True when `bytes` is valid UTF-8 without any NUL character.
bool is_strict_utf8(std::string_view bytes) noexcept;

}  // namespace pravix::dataimport
