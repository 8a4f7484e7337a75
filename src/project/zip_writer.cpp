/*
 * Turns the added entries into a zip archive and passes it to a callback strictly front to back.
 * Entries wait in the writer until finish, which deflates them one after another, emits a local
 * header and data for each, and keeps a Record of each for the central directory at the end.
 * Content given as one string is deflated whole by libdeflate; content given as pieces goes
 * through zlib on several threads, with its sizes following the data. A running byte offset ties
 * the directory to the entries, so every write has to go through the function that advances it.
 */
#include "core/numerics/parallel_chunks.hpp"
#include "project/project_error.hpp"
#include "project/zip_archive.hpp"
#include "project/zip_layout.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <new>

namespace pravix::project {

using namespace zip_layout;

namespace {

// Low byte first; bits above the 16th are dropped, so the caller keeps v within 0xFFFF. 0x0403
// goes out as 03 04.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Past this a field would need the ZIP64 extension.
constexpr std::uint64_t kField32 = 0xFFFFFFFEu;

// 0xFFFFFFFF is refused too, although it fits, because zip readers take it as the mark of a value
// kept in a ZIP64 field.
std::uint32_t field32(std::uint64_t v) {
    if (v > kField32) {
        archive_error("Cannot write the project archive: it would exceed 4 GiB");
    }
    return static_cast<std::uint32_t>(v);
}

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

// The format has no year before 1980, so an earlier clock, or one that cannot be converted, yields
// the default date.
DosTime dos_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    DosTime d;
    if (localtime_r(&now, &t) == nullptr || t.tm_year < 80) {
        return d;
    }
    // Seconds are halved to fit five bits: 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 28079.
    d.time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    // tm_year counts from 1900 and tm_mon from 0, the packed date from 1980 and 1.
    d.date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    return d;
}

bool is_ascii(std::string_view s) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What the central directory says of one entry.
struct Record {
    std::string name;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
    // Where the entry's local header starts, counted from the first byte of the archive.
    std::uint64_t offset = 0;
    std::string extra;
};

std::string local_header(const Record& r, const DosTime& when) {
    std::string h;
    put32(h, kLocalSignature);
    put16(h, kVersionNeeded);
    put16(h, r.flags);
    put16(h, kMethodDeflate);
    put16(h, when.time);
    put16(h, when.date);
    // A piece entry's checksum and sizes are unknown when its header goes out, so zeros stand here
    // and the data descriptor carries the values.
    const bool later = (r.flags & kFlagDescriptor) != 0;
    put32(h, later ? 0 : r.crc);
    put32(h, later ? 0 : field32(r.packed));
    put32(h, later ? 0 : field32(r.size));
    put16(h, static_cast<std::uint32_t>(r.name.size()));
    // No extra field here: the piece index is complete only after the data, so just the central
    // header has it.
    put16(h, 0);
    h += r.name;
    return h;
}

std::string central_header(const Record& r, const DosTime& when) {
    std::string h;
    put32(h, kCentralSignature);
    put16(h, kVersionMadeBy);
    put16(h, kVersionNeeded);
    put16(h, r.flags);
    put16(h, kMethodDeflate);
    put16(h, when.time);
    put16(h, when.date);
    put32(h, r.crc);
    put32(h, field32(r.packed));
    put32(h, field32(r.size));
    put16(h, static_cast<std::uint32_t>(r.name.size()));
    put16(h, static_cast<std::uint32_t>(r.extra.size()));
    put16(h, 0);               // comment
    put16(h, 0);               // disk
    put16(h, 0);               // internal attributes
    // The Unix mode sits in the upper half of the external attributes; the 3 in kVersionMadeBy
    // tells readers to look for it there.
    put32(h, 0100644u << 16);  // a regular file, rw-r--r--
    put32(h, field32(r.offset));
    h += r.name;
    h += r.extra;
    return h;
}

// One z_stream per thread, reset between pieces.
struct Deflater {
    z_stream z{};
    int level = -1;
    // True while z owns zlib memory, so each successful init is matched by one deflateEnd.
    bool ready = false;
    ~Deflater() {
        if (ready) {
            deflateEnd(&z);
        }
    }
    // Returns the stream ready for a new piece. A changed level needs a fresh init; otherwise a
    // reset keeps the allocated memory but forgets the earlier text, which keeps pieces
    // independent.
    z_stream& at(int wanted) {
        if (ready && level != wanted) {
            deflateEnd(&z);
            ready = false;
        }
        if (!ready) {
            z = z_stream{};
            // Negative window bits give raw deflate, without the zlib header and trailer that a
            // zip entry must not contain.
            if (deflateInit2(&z, wanted, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                throw std::bad_alloc();
            }
            ready = true;
            level = wanted;
        } else {
            deflateReset(&z);
        }
        return z;
    }
};

// A piece's text as non-final blocks that refer to nothing before it,
// ended by a sync flush (an empty stored block), so pieces join into one
// stream and each can also be inflated alone.
void deflate_piece(const std::string& in, int level, std::vector<Bytef>& out) {
    static thread_local Deflater deflater;
    z_stream& z = deflater.at(level);
    // deflateBound is meant for a finishing call, not a sync flush, so this is a first guess and
    // the loop below grows it when needed.
    out.resize(deflateBound(&z, in.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::size_t used = 0;
    while (true) {
        // Recomputed each round, since the resize may have moved the buffer.
        z.next_out = out.data() + used;
        z.avail_out = static_cast<uInt>(out.size() - used);
        deflate(&z, Z_SYNC_FLUSH);
        used = out.size() - z.avail_out;
        // Space left over means the flush is complete; a full buffer may hide pending output, so
        // the call is repeated with more room.
        if (z.avail_out != 0) {
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(used);
}

// Deflates the pieces a batch at a time and writes each batch in order.
// Returns the piece index as the extra field, or an empty one when it does
// not fit.
std::string write_pieces(const EntryPieces& pieces, int level, Record& r,
                         const std::function<void(std::string_view)>& put) {
    const std::size_t count = pieces.count();
    const auto slots = static_cast<std::size_t>(std::max(1, numerics::parallel_threads()));
    std::vector<std::string> text(slots);
    std::vector<std::vector<Bytef>> packed(slots);
    std::vector<uLong> crcs(slots);
    std::string index;
    // The 4 bytes are the field's id and length. At most 8190 pieces fit: 12 + 8190 * 8 = 65532,
    // while one more gives 65540.
    bool indexed = kPieceIndexHead + count * kPieceIndexRecord + 4 <= kExtraMax;
    if (indexed) {
        put16(index, kPieceIndexId);
        put16(index, static_cast<std::uint32_t>(kPieceIndexHead + count * kPieceIndexRecord));
        put32(index, static_cast<std::uint32_t>(pieces.lines() & 0xFFFFFFFFu));
        put32(index, static_cast<std::uint32_t>(pieces.lines() >> 32));
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    // One batch of text and packed data is held at a time, so memory follows the thread count and
    // not the entry's length.
    for (std::size_t first = 0; first < count; first += slots) {
        const std::size_t n = std::min(slots, count - first);
        // Each call touches only its own slot, so the threads need no lock.
        numerics::parallel_chunks_throwing(n, [&](std::size_t s) {
            pieces.piece(first + s, text[s]);
            deflate_piece(text[s], level, packed[s]);
            crcs[s] = crc32_z(0L, reinterpret_cast<const Bytef*>(text[s].data()), text[s].size());
        });
        // Back on one thread: the output, the combined checksum and the index all depend on piece
        // order.
        for (std::size_t s = 0; s < n; ++s) {
            put(std::string_view(reinterpret_cast<const char*>(packed[s].data()), packed[s].size()));
            crc = crc32_combine(crc, crcs[s], static_cast<z_off_t>(text[s].size()));
            r.packed += packed[s].size();
            r.size += text[s].size();
            // An index record has four bytes per size. A larger piece drops the index, and finish
            // then refuses the entry's totals through field32.
            if (packed[s].size() > std::numeric_limits<std::uint32_t>::max() ||
                text[s].size() > std::numeric_limits<std::uint32_t>::max()) {
                indexed = false;
            }
            if (indexed) {
                put32(index, static_cast<std::uint32_t>(packed[s].size()));
                put32(index, static_cast<std::uint32_t>(text[s].size()));
            }
        }
    }
    // The pieces hold no final block, so this closes the stream. With no pieces it is the entire
    // data: 2 packed bytes, size 0.
    put(std::string_view(reinterpret_cast<const char*>(kStreamEnd), sizeof kStreamEnd));
    r.packed += sizeof kStreamEnd;
    r.crc = static_cast<std::uint32_t>(crc);
    return indexed ? index : std::string();
}

// A whole entry deflated in one go.
std::string deflate_whole(const std::string& content, int level) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(level), libdeflate_free_compressor);
    if (!c) {
        throw std::bad_alloc();
    }
    std::string out(libdeflate_deflate_compress_bound(c.get(), content.size()), '\0');
    const std::size_t n =
        libdeflate_deflate_compress(c.get(), content.data(), content.size(), out.data(), out.size());
    // Even empty content deflates to at least one byte, so 0 can only mean failure.
    if (n == 0) {
        archive_error("Cannot compress the project archive entry");
    }
    out.resize(n);
    return out;
}

}  // namespace

// Clamped to a range both zlib and libdeflate accept; 12 becomes 9.
ZipWriter::ZipWriter(int level) : level_(std::clamp(level, 1, 9)) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add(const std::string& name, std::string content) {
    entries_.push_back({name, std::move(content), nullptr});
}

void ZipWriter::add(const std::string& name, std::unique_ptr<EntryPieces> pieces) {
    entries_.push_back({name, {}, std::move(pieces)});
}

void ZipWriter::finish(const std::function<void(std::string_view)>& sink) {
    if (finished_) {
        archive_error("Cannot write the project archive: it is already written");
    }
    // Set before any work, so a failed call cannot be repeated: entries may already be released
    // and bytes already handed to the sink.
    finished_ = true;
    if (entries_.size() > 0xFFFF) {
        archive_error("Cannot write the project archive: too many entries");
    }
    const DosTime when = dos_now();
    std::uint64_t offset = 0;
    const auto put = [&](std::string_view bytes) {
        sink(bytes);
        offset += bytes.size();
    };
    std::vector<Record> records;
    for (Entry& e : entries_) {
        if (e.name.size() > 0xFFFF) {
            archive_error("Cannot add '" + e.name + "' to the project archive: name too long");
        }
        Record r;
        r.name = e.name;
        // Taken before the header is put, as that moves the offset on.
        r.offset = offset;
        r.flags = is_ascii(e.name) ? 0 : kFlagUtf8;
        if (!e.pieces) {
            const std::string packed = deflate_whole(e.content, level_);
            r.crc = libdeflate_crc32(0, e.content.data(), e.content.size());
            r.packed = packed.size();
            r.size = e.content.size();
            put(local_header(r, when));
            put(packed);
            // Frees the text at once, so memory shrinks as entries are written.
            e.content = std::string();
        } else {
            r.flags |= kFlagDescriptor;
            put(local_header(r, when));
            // Fills in the checksum and sizes that the descriptor and the central header need.
            r.extra = write_pieces(*e.pieces, level_, r, put);
            e.pieces.reset();
            std::string descriptor;
            put32(descriptor, kDescriptorSignature);
            put32(descriptor, r.crc);
            put32(descriptor, field32(r.packed));
            put32(descriptor, field32(r.size));
            put(descriptor);
        }
        records.push_back(std::move(r));
    }
    // All entries are out, so the offset is now where the directory begins.
    const std::uint64_t directory = offset;
    for (const Record& r : records) {
        put(central_header(r, when));
    }
    std::string end;
    put32(end, kEndSignature);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(records.size()));
    put16(end, static_cast<std::uint32_t>(records.size()));
    // The end record is not yet put, so the difference is the directory's length alone.
    put32(end, field32(offset - directory));
    put32(end, field32(directory));
    put16(end, 0);
    put(end);
}

}  // namespace pravix::project
