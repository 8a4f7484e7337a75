#include "project/dataimport/text_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/formula/unicode.hpp"
#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"

namespace pravix::dataimport {

namespace {

constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

std::shared_ptr<char[]> allocate(std::size_t size) {
    // One byte more for the '0' that empty cells are filled with.
    const std::size_t bytes = size + 1;
    std::shared_ptr<char[]> buf;
    if (bytes >= kLargeBuffer) {
        // Large texts go into huge pages where the system offers them: a
        // fraction of the page faults of filling 4 KiB pages.
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            ::madvise(p, bytes, MADV_HUGEPAGE);
            buf = std::shared_ptr<char[]>(static_cast<char*>(p), [bytes](char* q) { ::munmap(q, bytes); });
        }
    }
    if (!buf) {
        buf = std::make_shared_for_overwrite<char[]>(bytes);
    }
    buf[size] = '0';
    return buf;
}

void append_utf8(char*& out, std::uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 (without its mark) to UTF-8; absent on a lone surrogate, an odd byte
// count or a NUL character.
std::optional<DecodedText> decode_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t a = p[2 * i];
        const std::uint32_t b = p[2 * i + 1];
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    // Each unit gives at most three UTF-8 bytes (a pair gives four for two units).
    std::shared_ptr<char[]> buf = allocate(units * 3);
    char* out = buf.get();
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t cp = unit(i);
        if (cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= units) {
                return std::nullopt;
            }
            const std::uint32_t lo = unit(i + 1);
            if (lo < 0xDC00 || lo > 0xDFFF) {
                return std::nullopt;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        append_utf8(out, cp);
    }
    const std::size_t size = static_cast<std::size_t>(out - buf.get());
    buf[size] = '0';
    const char* begin = buf.get();
    return DecodedText(std::move(buf), begin, size);
}

bool starts_with(std::string_view s, std::string_view prefix) noexcept {
    return s.substr(0, prefix.size()) == prefix;
}

// True when every sequence that starts in [from, to) is valid UTF-8 without a
// NUL; the last one may end past `to`.
bool valid_utf8_range(std::string_view bytes, std::size_t from, std::size_t to) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = to;
    std::size_t i = from;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII without a NUL, 64 bytes at a time: no high bit, no zero byte.
        const __m128i zero = _mm_setzero_si128();
        while (i + 64 <= n) {
            const auto* q = reinterpret_cast<const __m128i*>(p + i);
            const __m128i a = _mm_loadu_si128(q);
            const __m128i b = _mm_loadu_si128(q + 1);
            const __m128i c = _mm_loadu_si128(q + 2);
            const __m128i d = _mm_loadu_si128(q + 3);
            const __m128i high = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
            const __m128i nul = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                                             _mm_or_si128(_mm_cmpeq_epi8(c, zero), _mm_cmpeq_epi8(d, zero)));
            if (_mm_movemask_epi8(_mm_or_si128(high, nul)) != 0) {
                break;
            }
            i += 64;
        }
#endif
        // ASCII without a NUL, 32 bytes and then 8 bytes at a time.
        while (i + 32 <= n) {
            std::uint64_t w[4];
            std::memcpy(w, p + i, 32);
            std::uint64_t bad = 0;
            for (std::uint64_t x : w) {
                bad |= (x | ((x - kOnes) & ~x)) & kHigh;
            }
            if (bad != 0) {
                break;
            }
            i += 32;
        }
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (((w | ((w - kOnes) & ~w)) & kHigh) == 0) {
                i += 8;
                continue;
            }
        }
        if (i >= n) {
            break;  // the block scans ended exactly at the end
        }
        const unsigned char c = p[i];
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A valid sequence decodes to more than one byte; a malformed one
        // (stray or missing continuation, overlong form, surrogate, beyond
        // U+10FFFF) to U+FFFD of length 1.
        std::size_t len = 0;
        formula::detail::decode_utf8(bytes, i, len);
        if (len == 1) {
            return false;
        }
        i += len;
    }
    return true;
}

// Texts from this size on are read and checked in pieces on the pool.
constexpr std::size_t kParallelBytes = std::size_t{4} << 20;
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;

// Piece boundaries of `size` bytes for the pool; none for a small text.
std::vector<std::size_t> piece_bounds(std::size_t size) {
    const auto threads = static_cast<std::size_t>(std::max(numerics::parallel_threads(), 1));
    if (threads == 1 || size < kParallelBytes) {
        return {};
    }
    const std::size_t count = std::min(threads * 2, size / kPieceBytes);
    std::vector<std::size_t> bounds;
    for (std::size_t k = 0; k < count; ++k) {
        bounds.push_back(size / count * k);
    }
    bounds.push_back(size);
    return bounds;
}

// is_strict_utf8 in pieces on the pool. A piece starts at the first byte at
// or after its nominal start that begins a sequence, so each sequence is
// checked by the piece it starts in.
bool valid_utf8(std::string_view bytes) {
    const std::vector<std::size_t> bounds = piece_bounds(bytes.size());
    if (bounds.empty()) {
        return valid_utf8_range(bytes, 0, bytes.size());
    }
    auto start = [&](std::size_t k) {
        std::size_t i = bounds[k];
        while (k > 0 && i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
            ++i;
        }
        return i;
    };
    std::atomic<bool> valid{true};
    numerics::parallel_chunks(bounds.size() - 1, [&](std::size_t k) {
        const std::size_t from = start(k);
        const std::size_t to = std::max(from, start(k + 1));
        if (!valid_utf8_range(bytes, from, to)) {
            valid = false;
        }
    });
    return valid;
}

// True when the text's first line is longer than kMaxLineBytes, judged from
// its first bytes as far as they go; the reader refuses such a text whatever
// follows. A text in UTF-16 is left to the full reading.
bool first_line_too_long(std::string_view head) noexcept {
    if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
        return false;
    }
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    if (head.size() <= kMaxLineBytes) {
        return false;
    }
    head = head.substr(0, kMaxLineBytes + 1);
    return head.find_first_of("\r\n") == std::string_view::npos;
}

// Decodes `size` bytes held in `buf` (which has room for one more byte).
std::optional<DecodedText> decode_buffer(std::shared_ptr<char[]> buf, std::size_t size) {
    const std::string_view bytes(buf.get(), size);
    if (starts_with(bytes, "\xFF\xFE")) {
        return decode_utf16(bytes.substr(2), false);
    }
    if (starts_with(bytes, "\xFE\xFF")) {
        return decode_utf16(bytes.substr(2), true);
    }
    std::size_t skip = starts_with(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    if (!valid_utf8(bytes.substr(skip))) {
        return std::nullopt;
    }
    buf[size] = '0';
    const char* begin = buf.get() + skip;
    return DecodedText(std::move(buf), begin, size - skip);
}

[[noreturn]] void throw_os_error(const std::filesystem::path& path, int err) {
    throw OSError(std::generic_category().message(err) + ": '" + path.string() + "'");
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Reads [from, to) of the file at its offsets; returns the offset reached,
// short of `to` when the file ends early. `err` is set on a read error.
std::size_t read_range(int fd, char* buf, std::size_t from, std::size_t to, int& err) noexcept {
    std::size_t at = from;
    while (at < to) {
        const ssize_t r = ::pread(fd, buf + at, to - at, static_cast<off_t>(at));
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        if (r == 0) {
            break;  // the file shrank meanwhile: take what is there
        }
        at += static_cast<std::size_t>(r);
    }
    return at;
}

// Reads [from, to), large files in pieces on the pool (filling a fresh
// buffer's pages is costly on one thread); returns the end of what was read
// without a gap. Throws pravix::OSError.
std::size_t read_rest(int fd, const std::filesystem::path& path, char* buf, std::size_t from,
                      std::size_t to) {
    std::vector<std::size_t> bounds = piece_bounds(to - from);
    if (bounds.empty()) {
        bounds = {0, to - from};
    }
    const std::size_t pieces = bounds.size() - 1;
    std::vector<std::size_t> reached(pieces, 0);
    std::vector<int> errors(pieces, 0);
    const auto read_piece = [&](std::size_t k) {
        reached[k] = read_range(fd, buf, from + bounds[k], from + bounds[k + 1], errors[k]);
    };
    if (pieces == 1) {
        read_piece(0);
    } else {
        numerics::parallel_chunks(pieces, read_piece);
    }
    for (std::size_t k = 0; k < pieces; ++k) {
        if (errors[k] != 0) {
            throw_os_error(path, errors[k]);
        }
        if (reached[k] < from + bounds[k + 1]) {
            return reached[k];  // the file shrank meanwhile: take what is there
        }
    }
    return to;
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
    if (bytes < kLargeBuffer) {
        return;
    }
    // Only whole pages inside the block.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

bool is_strict_utf8(std::string_view bytes) noexcept {
    return valid_utf8_range(bytes, 0, bytes.size());
}

std::optional<DecodedText> decode_text(std::string_view bytes) {
    if (first_line_too_long(bytes)) {
        return std::nullopt;
    }
    std::shared_ptr<char[]> buf = allocate(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(buf.get(), bytes.data(), bytes.size());
    }
    return decode_buffer(std::move(buf), bytes.size());
}

std::optional<DecodedText> read_text_file(const std::filesystem::path& path) {
    // Non-blocking, so that a named pipe without a writer does not hang the
    // open; it is then refused as not a regular file.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) {
        throw_os_error(path, errno);
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) {
        throw_os_error(path, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        throw_os_error(path, EISDIR);
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        return std::nullopt;
    }
    // A regular file is read in the usual blocking way.
    if (const int flags = ::fcntl(f.fd, F_GETFL); flags >= 0) {
        ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::shared_ptr<char[]> buf = allocate(expected);
    // The first line's worth first: a line beyond the limit is refused
    // without reading the rest.
    const std::size_t head = std::min(expected, kMaxLineBytes + 4);
    std::size_t got = read_rest(f.fd, path, buf.get(), 0, head);
    if (got == head && first_line_too_long(std::string_view(buf.get(), head))) {
        return std::nullopt;
    }
    if (got == head && head < expected) {
        got = read_rest(f.fd, path, buf.get(), head, expected);
    }
    return decode_buffer(std::move(buf), got);
}

}  // namespace pravix::dataimport
