/*
 * Opens a zip project archive and delivers the text of its entries, checked against the sizes and
 * CRC in the directory. ZipReader::open vets the entries before a reader exists. read_pieces then
 * inflates an entry whole, piece by piece from its piece index, or as one stream, and stored
 * entries take the stream path uninflated. inflate_ahead can prepare whole entries in parallel for
 * later reads to take. A sink gets pieces from several threads, then the batch in order; the CRC
 * is compared after the last batch, so what a sink holds is provisional until read_pieces returns.
 */
#include "project/zip_archive.hpp"

#include "core/numerics/parallel_chunks.hpp"
#include "project/project_error.hpp"
#include "project/zip_layout.hpp"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

namespace pravix::project {

namespace {

std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string zip_message(int code) {
    // A bare code needs a temporary error object. Its message belongs to that object, so it is
    // copied into a string before zip_error_fini.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- reader

ZipReader::ZipReader(zip* archive, std::vector<std::string> names, std::vector<EntryInfo> entries,
                     ArchiveLimits limits)
    : archive_(archive), names_(std::move(names)), entries_(std::move(entries)), limits_(limits) {}

// The reader owns the handle; discarding closes it without writing anything back to the file.
ZipReader::~ZipReader() {
    zip_discard(archive_);
}

namespace {

// Reads n little-endian bytes, at most 8, from the highest down: 50 4B 05 06 gives 0x06054B50. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the result.
std::uint64_t le_bytes(const char* p, int n) {
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(p[k]);
    }
    return v;
}

// The entry count the end-of-central-directory record states (its zip64
// form when the record defers to it), or nullopt when the file is no
// regular file whose last 64 KiB + 22 bytes hold the record.
std::optional<std::uint64_t> stated_entries(const std::filesystem::path& path) {
    // The fixed lengths of the end record without its comment, of the zip64 locator that stands
    // right before it, and of the zip64 end record.
    constexpr std::size_t kEnd = 22;
    constexpr std::size_t kLocator = 20;
    constexpr std::size_t kZip64End = 56;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < kEnd) {
        return std::nullopt;
    }
    // The comment's length is a 16-bit field, so the record starts at most 65535 + 22 bytes before
    // the end. A smaller file is read whole.
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uintmax_t>(size, 65535 + kEnd));
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - tail));
    std::string bytes(tail, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(tail));
    if (!in) {
        return std::nullopt;
    }
    const std::string signature("PK\x05\x06", 4);
    // The record whose comment ends the file, else the last one.
    std::size_t at = std::string::npos;
    // The signature can also occur inside a comment, so the search runs backwards over all
    // candidates until one fits the end of the file exactly. The step stops at p == 0 because p -
    // 1 would wrap to npos and start the search again from the end.
    for (std::size_t p = bytes.rfind(signature); p != std::string::npos;
         p = p == 0 ? std::string::npos : bytes.rfind(signature, p - 1)) {
        if (p + kEnd > tail) {
            continue;
        }
        if (at == std::string::npos) {
            at = p;
        }
        // Offset 20 holds the comment length. With a 10-byte comment the record must start 32
        // bytes before the end.
        if (p + kEnd + le_bytes(bytes.data() + p + 20, 2) == tail) {
            at = p;
            break;
        }
    }
    if (at == std::string::npos) {
        return std::nullopt;
    }
    // Offsets 8 and 10 hold the entries on this disk and in total. The larger one is taken so that
    // neither field can understate the count against the limit.
    const std::uint64_t entries =
        std::max(le_bytes(bytes.data() + at + 8, 2), le_bytes(bytes.data() + at + 10, 2));
    // 0xFFFF defers to the zip64 record only when a locator stands directly before this one;
    // otherwise 65535 is taken as the count itself.
    if (entries != 0xFFFF || at < kLocator || le_bytes(bytes.data() + at - kLocator, 4) != 0x07064b50) {
        return entries;
    }
    // The locator gives the record's file position at offset 8. Capping it at the file size keeps
    // the signed seek offset from turning negative, and a read from the end fails, which falls
    // back to the 16-bit count.
    const std::uint64_t record = le_bytes(bytes.data() + at - kLocator + 8, 8);
    std::string zip64(kZip64End, '\0');
    in.seekg(static_cast<std::streamoff>(std::min<std::uint64_t>(record, size)));
    in.read(zip64.data(), static_cast<std::streamsize>(kZip64End));
    if (!in || le_bytes(zip64.data(), 4) != 0x06064b50) {
        return entries;
    }
    // The 64-bit counterparts of the two counts, again the larger.
    return std::max(le_bytes(zip64.data() + 24, 8), le_bytes(zip64.data() + 32, 8));
}

}  // namespace

std::unique_ptr<ZipReader> ZipReader::open(const std::filesystem::path& path, const ArchiveLimits& limits) {
    const std::optional<std::uint64_t> stated = stated_entries(path);
    // A null result says that there is no archive to read here; a file that is an archive but
    // cannot be accepted throws instead.
    if (!stated) {
        return nullptr;
    }
    // Refused before the directory is read: reading a million entries takes
    // seconds and several times the file's size.
    if (*stated > limits.max_entries) {
        archive_error("Project archive has too many entries");
    }
    int code = 0;
    // ZIP_CHECKCONS asks libzip for its stricter consistency checks, so a contradictory directory
    // is refused here and not at the first read.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) {
        // Failures to find, open or read the file count as no archive, like the null result above.
        // Other codes mean that its content is at fault.
        switch (code) {
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
            case ZIP_ER_NOENT:
            case ZIP_ER_SEEK:
                return nullptr;
            default:
                archive_error("Damaged project archive: " + zip_message(code));
        }
    }
    // Owned from here on, also when a check below fails.
    std::unique_ptr<zip_t, int (*)(zip_t*)> guard(za, [](zip_t* a) {
        zip_discard(a);
        return 0;
    });
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) {
        archive_error("Damaged project archive: " + zip_message(zip_get_error(za)));
    }
    // The limit is tested again on libzip's own count, which is the one the loop below runs over.
    if (static_cast<std::size_t>(count) > limits.max_entries) {
        archive_error("Project archive has too many entries");
    }
    std::vector<std::string> names;
    std::vector<EntryInfo> entries;
    std::unordered_set<std::string> seen;
    // names and entries grow together, one item per turn, because lookups use a position found in
    // names_ as the index into entries_.
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            archive_error("Damaged project archive: " + zip_message(zip_get_error(za)));
        }
        std::string name = st.name;
        // Lookups take the first match, so a second entry of the same name could never be reached.
        if (!seen.insert(name).second) {
            archive_error("Project archive holds the entry '" + name + "' twice");
        }
        // A field of the stat record means something only when its bit in `valid` is set, so the
        // bit is tested first.
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            archive_error("Project archive entry '" + name + "' is encrypted");
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE) {
            archive_error("Project archive entry '" + name + "' uses an unsupported compression method");
        }
        // Later reads depend on all four: the sizes for allocation and plausibility, the method
        // for the way of reading, the CRC for the final check.
        if ((st.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD)) !=
            (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD)) {
            archive_error("Damaged project archive: entry '" + name + "' has no size or checksum");
        }
        names.push_back(std::move(name));
        EntryInfo info;
        info.index = static_cast<std::uint64_t>(i);
        info.size = st.size;
        info.packed_size = st.comp_size;
        info.crc = st.crc;
        info.deflated = st.comp_method == ZIP_CM_DEFLATE;
        // The index describes deflate pieces, so stored entries are not asked for one. An entry
        // without the field, or with one that is refused, keeps an empty piece list and is read
        // without it.
        if (info.deflated) {
            zip_uint16_t length = 0;
            const zip_uint8_t* field = zip_file_extra_field_get_by_id(
                za, static_cast<zip_uint64_t>(i), zip_layout::kPieceIndexId, 0, &length, ZIP_FL_CENTRAL);
            if (field != nullptr) {
                read_piece_index(field, length, info);
            }
        }
        entries.push_back(std::move(info));
    }
    // The handle passes from the guard to the reader, whose destructor discards it; without the
    // release it would be discarded twice.
    guard.release();
    return std::unique_ptr<ZipReader>(new ZipReader(za, std::move(names), std::move(entries), limits));
}

// A missing entry also gives 0, so only contains() tells it from an empty one.
std::uint64_t ZipReader::declared_size(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? 0 : entries_[static_cast<std::size_t>(it - names_.begin())].size;
}

bool ZipReader::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

namespace {

// The casts come before the shifts because a byte from 0x80 up, shifted by 24 as an int, would run
// into the sign bit.
std::uint32_t le32(const zip_uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Deflate never grows text by more than a few bytes per 16 KiB block, and
// never makes more than 258 bytes of two bits (a length and a distance code
// of one bit each): 1032 bytes a packed byte. Stored text is itself.
bool plausible_sizes(std::uint64_t packed, std::uint64_t size, bool deflated) {
    if (!deflated) {
        return packed == size;
    }
    constexpr std::uint64_t kMostPerByte = 1032;
    // 1 MiB of text may take up to 1048576 + 4096 + 1024 packed bytes. In the other direction the
    // division is rounded up through its remainder, not by adding 1031, which could overflow: 2000
    // bytes need at least 2 packed ones.
    return packed <= size + size / 256 + 1024 && size / kMostPerByte + (size % kMostPerByte != 0) <= packed;
}

// Buffers from 4 MiB up are mapped, in multiples of 2 MiB.
constexpr std::size_t kMapFrom = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Holds one decompressor for the life of a thread. libdeflate does not allow two threads to use
// the same one at once, and making a new one per piece would repeat its allocation.
struct Decompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Decompressor() { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* thread_decompressor() {
    static thread_local Decompressor one;
    if (one.d == nullptr) {
        throw std::bad_alloc();
    }
    return one.d;
}

}  // namespace

// A buffer of size 0 still allocates one byte, so its pointer is not null and it differs from a
// default or released buffer. Callers use that difference to see whether a text is there.
ZipReader::Bytes::Bytes(std::size_t size) {
    if (size < kMapFrom) {
        data_ = new char[std::max<std::size_t>(size, 1)];
        return;
    }
    // Rounded up to whole huge pages: 5 MiB becomes 6 MiB.
    const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) {
        throw std::bad_alloc();
    }
    madvise(at, length, MADV_HUGEPAGE);  // a hint, refused where there are none
    data_ = static_cast<char*>(at);
    // The rounded length is kept because munmap needs it. Being non-zero, it also tells release()
    // that the memory is mapped and not from new[].
    mapped_ = length;
}

ZipReader::Bytes& ZipReader::Bytes::operator=(Bytes&& other) noexcept {
    // On self-assignment release() would free the very buffer that is about to be taken over.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

ZipReader::Bytes::~Bytes() {
    release();
}

// Resetting both fields makes a second call harmless, since delete[] accepts null.
void ZipReader::Bytes::release() noexcept {
    if (mapped_ != 0) {
        munmap(data_, mapped_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    mapped_ = 0;
}

// Takes the piece index when it agrees with the entry's sizes; otherwise
// the entry is read as one stream.
void ZipReader::read_piece_index(const unsigned char* field, std::size_t length, EntryInfo& info) {
    using namespace zip_layout;
    // The field is a head with the line count, then records of fixed length. The head is tested
    // first because the unsigned subtraction would wrap on a shorter field.
    if (length < kPieceIndexHead || (length - kPieceIndexHead) % kPieceIndexRecord != 0) {
        return;
    }
    const std::size_t count = (length - kPieceIndexHead) / kPieceIndexRecord;
    std::vector<PieceInfo> pieces(count);
    // The entry's packed size also covers the closing block after the last piece, which has no
    // record, so the sum starts with its length.
    std::uint64_t packed = sizeof kStreamEnd;
    std::uint64_t size = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned char* at = field + kPieceIndexHead + k * kPieceIndexRecord;
        pieces[k] = {le32(at), le32(at + 4)};
        // The size cap bounds the buffer that one piece can ask for, and no deflate data fits in
        // zero bytes. One bad record rejects the whole index.
        if (pieces[k].size > kPieceMax || pieces[k].packed == 0 ||
            !plausible_sizes(pieces[k].packed, pieces[k].size, true)) {
            return;
        }
        packed += pieces[k].packed;
        size += pieces[k].size;
    }
    // The sums are 64-bit and cannot overflow from 32-bit records. `info` is written only after
    // this test, so a non-empty piece list is known to add up to the entry's sizes.
    if (packed != info.packed_size || size != info.size) {
        return;
    }
    info.lines = static_cast<std::uint64_t>(le32(field)) | static_cast<std::uint64_t>(le32(field + 4)) << 32;
    info.pieces = std::move(pieces);
}

// Throws on a missing name, unlike contains() and declared_size(). The reference points into
// entries_ and lives as long as the reader.
const ZipReader::EntryInfo& ZipReader::entry(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) {
        archive_error("Project archive has no entry '" + std::string(name) + "'");
    }
    return entries_[static_cast<std::size_t>(it - names_.begin())];
}

// Whole inflation holds the packed bytes and the full text in memory at once, hence the size
// limit. An entry with an index is left to the piece path, which needs room for one batch only.
bool ZipReader::inflates_whole(const EntryInfo& info) const {
    return info.deflated && info.pieces.empty() && info.size <= limits_.entry_max;
}

ZipReader::Bytes ZipReader::read_packed(const EntryInfo& info, const std::string& name) const {
    // ZIP_FL_COMPRESSED delivers the packed bytes as stored; inflating and checking are left to
    // this code.
    zip_file_t* file = zip_fopen_index(archive_, info.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        archive_error("Cannot read project archive entry '" + name +
                      "': " + zip_message(zip_get_error(archive_)));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    const auto size = static_cast<std::size_t>(info.packed_size);
    Bytes packed(size);
    std::size_t have = 0;
    // zip_fread may return less than asked for, so reading goes on until the packed size is
    // reached. An end before that means a truncated entry.
    while (have < size) {
        const zip_int64_t got = zip_fread(file, packed.get() + have, size - have);
        if (got < 0) {
            archive_error("Cannot read project archive entry '" + name +
                          "': " + zip_message(zip_file_get_error(file)));
        }
        if (got == 0) {
            archive_error("Project archive entry '" + name + "' is truncated");
        }
        have += static_cast<std::size_t>(got);
    }
    return packed;
}

// `packed` is taken by value so that it can be given away for release as soon as the text is made,
// before the result is judged.
ZipReader::Bytes ZipReader::inflate_whole(const EntryInfo& info, const std::string& name, Bytes packed) {
    const auto size = static_cast<std::size_t>(info.size);
    Bytes text(size);
    std::size_t made = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(thread_decompressor(), packed.get(),
                                                                  static_cast<std::size_t>(info.packed_size),
                                                                  text.get(), size, nullptr, &made);
    numerics::release_in_background(std::move(packed));
    // Too little space means more text than recorded; success with made != size means less. Both
    // are reported as a wrong size, other failures as damage.
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || (rc == LIBDEFLATE_SUCCESS && made != size)) {
        archive_error("Project archive entry '" + name + "' does not have its recorded size");
    }
    if (rc != LIBDEFLATE_SUCCESS) {
        archive_error("Project archive entry '" + name + "' is damaged");
    }
    return text;
}

// Results wait in ahead_ until a read takes them. That list is changed without a lock, so this
// must not run beside a read or another call on the same reader.
void ZipReader::inflate_ahead(const std::vector<std::string>& names) const {
    struct Job {
        const EntryInfo* info;
        const std::string* name;
    };
    std::vector<Job> jobs;
    for (const std::string& name : names) {
        const auto it = std::find(names_.begin(), names_.end(), name);
        if (it == names_.end()) {
            // A name that is not in the archive is passed over here; the later read reports it.
            continue;
        }
        const EntryInfo& info = entries_[static_cast<std::size_t>(it - names_.begin())];
        // An entry already waiting, or named twice in this call, is prepared once. take_ahead
        // removes a single result, so a second one would stay in memory.
        const bool taken =
            std::any_of(ahead_.begin(), ahead_.end(),
                        [&](const Ahead& a) { return a.index == info.index; }) ||
            std::any_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.info == &info; });
        if (taken || !inflates_whole(info) || !plausible_sizes(info.packed_size, info.size, true)) {
            continue;  // read as it comes, with its own checks
        }
        jobs.push_back({&info, &name});
    }
    // libzip reads one file at a time: an entry is read while those read
    // before it inflate.
    std::mutex reading;
    // One slot per job: the threads write to different elements and need no lock for them.
    std::vector<Ahead> done(jobs.size());
    numerics::parallel_chunks(jobs.size(), [&](std::size_t k) {
        // Set before anything can fail, so that a failure is also found under its entry.
        done[k].index = jobs[k].info->index;
        try {
            Bytes packed;
            {
                // The lock covers the reading only; the inner block ends it before the inflation
                // starts.
                const std::lock_guard<std::mutex> lock(reading);
                packed = read_packed(*jobs[k].info, *jobs[k].name);
            }
            done[k].text = inflate_whole(*jobs[k].info, *jobs[k].name, std::move(packed));
        } catch (...) {
            // An exception must not end the other jobs, so it is kept and thrown by the read that
            // asks for this entry. If none does, it is never raised.
            done[k].failure = std::current_exception();
        }
    });
    for (Ahead& a : done) {
        ahead_.push_back(std::move(a));
    }
}

ZipReader::Bytes ZipReader::take_ahead(std::uint64_t index) const {
    const auto it =
        std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& a) { return a.index == index; });
    if (it == ahead_.end()) {
        return Bytes();
    }
    // Moved out and erased before the rethrow, so a failure is reported once and a further read
    // starts afresh from the file.
    Ahead a = std::move(*it);
    ahead_.erase(it);
    if (a.failure) {
        std::rethrow_exception(a.failure);
    }
    return std::move(a.text);
}

// Delivers one entry to the sink in batches: piece(s, ...) may run for different slots at the same
// time, then batch() runs on the calling thread. The views are valid only during these calls, as
// buffers are reused or released, so a sink must copy what it keeps.
void ZipReader::read_pieces(std::string_view name, std::size_t max_size, PieceSink& sink) const {
    const std::string entry_name(name);
    const EntryInfo& info = entry(name);
    const auto fail = [&](const char* what) { archive_error("Project archive entry '" + entry_name + what); };
    if (info.size > max_size) {
        fail("' is too large");
    }
    // Before anything is allocated: no more room than the packed bytes can fill.
    if (!plausible_sizes(info.packed_size, info.size, info.deflated)) {
        fail("' does not have its recorded size");
    }
    // At least one slot, or the batch loops would not advance.
    const auto slots = static_cast<std::size_t>(std::max(1, numerics::parallel_threads()));
    if (inflates_whole(info)) {
        Bytes text = take_ahead(info.index);
        if (!text) {
            text = inflate_whole(info, entry_name, read_packed(info, entry_name));
        }
        // Handed over in pieces, several per thread in a batch so that a
        // thread held up elsewhere holds up little; each piece's CRC taken
        // beside it.
        constexpr std::size_t kPiece = std::size_t{256} << 10;
        constexpr std::size_t kPiecesPerThread = 4;
        const std::size_t size = static_cast<std::size_t>(info.size);
        // Rounded up: 600 KiB give pieces of 256, 256 and 88 KiB. An empty text gives no piece and
        // no batch, and its CRC stays at the start value.
        const std::size_t count = (size + kPiece - 1) / kPiece;
        // With 8 threads a batch has 32 pieces, which is 8 MiB of text.
        const std::size_t per_batch = slots * kPiecesPerThread;
        std::vector<std::string_view> batch;
        std::vector<std::uint32_t> piece_crcs(per_batch);
        uLong crc = crc32(0L, Z_NULL, 0);
        // Lines expected at the first piece's rate, with some to spare.
        const std::string_view head(text.get(), std::min(kPiece, size));
        const auto head_lines = static_cast<double>(std::count(head.begin(), head.end(), '\n'));
        // For 1 MiB of text with 1023 line ends in its first 256 KiB this gives 1048576 * 1024 /
        // 262144 * 1.0625 = 4352, and the call below adds 16. It is an estimate and not a bound.
        // The cap of 9e18 there keeps the cast to an integer in range.
        const double expected = static_cast<double>(size) * (head_lines + 1.0) /
                                static_cast<double>(std::max<std::size_t>(head.size(), 1)) * 1.0625;
        sink.begin(per_batch, info.size, static_cast<std::uint64_t>(std::min(expected, 9e18)) + 16);
        for (std::size_t first = 0; first < count; first += per_batch) {
            batch.clear();
            for (std::size_t k = first; k < std::min(first + per_batch, count); ++k) {
                batch.emplace_back(text.get() + k * kPiece, std::min(kPiece, size - k * kPiece));
            }
            // The slot is the piece's position in the batch, so within a batch no two calls share
            // a CRC cell or a sink slot.
            numerics::parallel_chunks_throwing(batch.size(), [&](std::size_t s) {
                piece_crcs[s] = libdeflate_crc32(0, batch[s].data(), batch[s].size());
                sink.piece(s, batch[s]);
            });
            // crc32_combine joins the CRCs of two neighbouring texts without reading them again.
            // It depends on order, so this runs over the slots in sequence after the parallel
            // part.
            for (std::size_t s = 0; s < batch.size(); ++s) {
                crc = crc32_combine(crc, piece_crcs[s], static_cast<z_off_t>(batch[s].size()));
            }
            sink.batch(batch);
        }
        if (static_cast<std::uint32_t>(crc) != info.crc) {
            fail("' fails its CRC check");
        }
        numerics::release_in_background(std::move(text));
        return;
    }
    // Reached by entries with a piece index, by stored ones and by those too large to inflate
    // whole. The file stays open and is read front to back by this thread alone.
    zip_file_t* file = zip_fopen_index(archive_, info.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        archive_error("Cannot read project archive entry '" + entry_name +
                      "': " + zip_message(zip_get_error(archive_)));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    std::uint64_t packed_read = 0;
    // Up to `n` raw bytes; fewer only at the end of the entry.
    const auto read_raw = [&](char* out, std::size_t n) {
        std::size_t have = 0;
        while (have < n) {
            const zip_int64_t got = zip_fread(file, out + have, n - have);
            if (got < 0) {
                archive_error("Cannot read project archive entry '" + entry_name +
                              "': " + zip_message(zip_file_get_error(file)));
            }
            if (got == 0) {
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        // The running count lets the stream path below tell a cut entry from one whose packed
        // bytes are all read.
        packed_read += have;
        return have;
    };
    sink.begin(slots, info.size, info.lines);
    std::vector<std::string> in(slots);
    std::vector<std::string> out(slots);
    std::vector<std::string_view> views(slots);
    std::vector<uLong> crcs(slots);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    const auto finish_batch = [&](std::size_t n) {
        // The last batch may be short. The list is cut to n so that the sink sees no stale views,
        // then restored so that the next batch can write to any slot.
        views.resize(n);
        for (std::size_t s = 0; s < n; ++s) {
            crc = crc32_combine(crc, crcs[s], static_cast<z_off_t>(views[s].size()));
        }
        sink.batch(views);
        views.resize(slots);
    };

    if (info.deflated && !info.pieces.empty()) {
        // Each piece inflates alone once the empty final block is put after it.
        // The room of a slot grows to its largest piece; its pages are
        // taken as pieces inflate into it.
        const std::vector<PieceInfo>& pieces = info.pieces;
        std::vector<Bytes> room(slots);
        std::vector<std::size_t> room_size(slots, 0);
        for (std::size_t first = 0; first < pieces.size(); first += slots) {
            const std::size_t n = std::min(slots, pieces.size() - first);
            for (std::size_t s = 0; s < n; ++s) {
                const PieceInfo& p = pieces[first + s];
                // A slot keeps its buffer from batch to batch and gets a new one only for a larger
                // piece: sizes 3, 2, 5 allocate twice.
                if (!room[s] || room_size[s] < p.size) {
                    room[s] = Bytes(p.size);
                    room_size[s] = p.size;
                }
                // The packed bytes are followed by the closing block, without which the
                // decompressor would look for more input after the piece.
                in[s].resize(p.packed + sizeof zip_layout::kStreamEnd);
                if (read_raw(in[s].data(), p.packed) != p.packed) {
                    fail("' is truncated");
                }
                std::memcpy(in[s].data() + p.packed, zip_layout::kStreamEnd, sizeof zip_layout::kStreamEnd);
            }
            numerics::parallel_chunks_throwing(n, [&](std::size_t s) {
                const PieceInfo& p = pieces[first + s];
                std::size_t used = 0;
                std::size_t made = 0;
                // Both counts are asked for: `made` shows whether the text has its full size,
                // `used` whether the input was consumed to its last byte. A piece that ended its
                // stream early would leave the added block unread and is refused.
                const libdeflate_result rc = libdeflate_deflate_decompress_ex(
                    thread_decompressor(), in[s].data(), in[s].size(), room[s].get(), p.size, &used, &made);
                if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || (rc == LIBDEFLATE_SUCCESS && made != p.size)) {
                    fail("' does not have its recorded size");
                }
                if (rc != LIBDEFLATE_SUCCESS || used != in[s].size()) {
                    fail("' is damaged");
                }
                views[s] = std::string_view(room[s].get(), p.size);
                crcs[s] = libdeflate_crc32(0, views[s].data(), views[s].size());
                sink.piece(s, views[s]);
            });
            finish_batch(n);
        }
        // One byte more than the closing block is requested. Getting exactly the block's length
        // back proves that it is complete and that nothing follows it.
        char end[sizeof zip_layout::kStreamEnd + 1];
        if (read_raw(end, sizeof end) != sizeof zip_layout::kStreamEnd ||
            std::memcmp(end, zip_layout::kStreamEnd, sizeof zip_layout::kStreamEnd) != 0) {
            fail("' is damaged");
        }
        // Each piece was held to its recorded size, and read_piece_index has matched their sum
        // with the entry's size.
        total = info.size;
    } else {
        // One stream: inflated (or copied) block by block on this thread,
        // the blocks of a batch checked and handed over on all cores.
        constexpr std::size_t kBlock = zip_layout::kPieceText;
        z_stream z{};
        // Negative window bits select raw deflate, as zip entries carry no zlib header. Stored
        // entries skip the call, and the guard below is then null so that inflateEnd is not called
        // on an unused stream.
        if (info.deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            throw std::bad_alloc();
        }
        std::unique_ptr<z_stream, int (*)(z_stream*)> zguard(info.deflated ? &z : nullptr, inflateEnd);
        std::string raw(info.deflated ? std::size_t{1} << 16 : 0, '\0');
        bool ended = false;
        while (!ended) {
            std::size_t n = 0;
            // A single deflate stream can only be decoded in sequence, so up to `slots` blocks are
            // filled here first and then checked in parallel.
            for (; n < slots && !ended; ++n) {
                std::string& block = out[n];
                block.resize(kBlock);
                std::size_t made = 0;
                if (!info.deflated) {
                    made = read_raw(block.data(), kBlock);
                    // A short block marks the end of a stored entry. A text that fills its last
                    // block exactly is followed by one empty block, which adds nothing to the
                    // total or the CRC.
                    ended = made < kBlock;
                    if (total + made > max_size) {
                        fail("' is too large");
                    }
                } else {
                    z.next_out = reinterpret_cast<Bytef*>(block.data());
                    z.avail_out = static_cast<uInt>(kBlock);
                    while (z.avail_out != 0) {
                        if (z.avail_in == 0) {
                            const std::size_t got = read_raw(raw.data(), raw.size());
                            // No more bytes although the directory promises some means a truncated
                            // entry. If all were read and the stream still wants input, inflate
                            // makes no progress and the error is caught below.
                            if (got == 0 && packed_read < info.packed_size) {
                                fail("' is truncated");
                            }
                            z.next_in = reinterpret_cast<Bytef*>(raw.data());
                            z.avail_in = static_cast<uInt>(got);
                        }
                        const int rc = inflate(&z, Z_NO_FLUSH);
                        if (rc == Z_STREAM_END) {
                            ended = true;
                            break;
                        }
                        if (rc != Z_OK) {
                            fail("' is damaged");  // also a stream cut short
                        }
                    }
                    // The space left over gives the block's length, also when the stream ended
                    // within it.
                    made = kBlock - z.avail_out;
                    // Tested block by block, so a stream that outgrows its recorded size stops
                    // before the surplus block reaches the sink.
                    if (total + made > info.size) {
                        fail("' does not have its recorded size");
                    }
                }
                block.resize(made);
                total += made;
            }
            numerics::parallel_chunks_throwing(n, [&](std::size_t s) {
                views[s] = out[s];
                crcs[s] = crc32_z(0L, reinterpret_cast<const Bytef*>(out[s].data()), out[s].size());
                sink.piece(s, out[s]);
            });
            finish_batch(n);
        }
    }
    // Catches a text that ended too early, and a stored one of any wrong length.
    if (total != info.size) {
        fail("' does not have its recorded size");
    }
    if (static_cast<std::uint32_t>(crc) != info.crc) {
        fail("' fails its CRC check");
    }
}

std::string ZipReader::read(std::string_view name, std::size_t max_size) const {
    // Pieces in order into one text.
    struct Whole final : PieceSink {
        std::string text;
        void begin(std::size_t, std::uint64_t size, std::uint64_t) override {
            // The size has passed the limit and plausibility checks by the time begin() runs, so
            // one allocation of that size is enough for all appends.
            text.reserve(static_cast<std::size_t>(size));
        }
        // Left empty because pieces arrive from several threads in no fixed order; appending waits
        // for batch(), which has them in sequence.
        void piece(std::size_t, std::string_view) override {}
        void batch(const std::vector<std::string_view>& pieces) override {
            for (const std::string_view p : pieces) {
                text.append(p);
            }
        }
    } whole;
    // Throws on a failed size or CRC check, so a partial text is never returned.
    read_pieces(name, max_size, whole);
    // A member of a local object is not moved on return by itself; without std::move the whole
    // text would be copied.
    return std::move(whole.text);
}
}  // namespace pravix::project
