#include "project/zip_archive.hpp"

#include "core/numerics/parallel_chunks.hpp"
#include "project/project_error.hpp"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <new>
#include <unordered_set>

namespace pravix::project {

namespace {

std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string zip_message(int code) {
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

ZipReader::~ZipReader() {
    zip_discard(archive_);
}

namespace {

// True when the end-of-central-directory record is there: a regular file
// whose last 64 KiB + 22 bytes hold its signature.
bool has_end_record(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < 22) {
        return false;
    }
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uintmax_t>(size, 65535 + 22));
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - tail));
    std::string bytes(tail, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(tail));
    if (!in) {
        return false;
    }
    return bytes.rfind(std::string("PK\x05\x06", 4)) != std::string::npos;
}

}  // namespace

std::unique_ptr<ZipReader> ZipReader::open(const std::filesystem::path& path, const ArchiveLimits& limits) {
    if (!has_end_record(path)) {
        return nullptr;
    }
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) {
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
    if (static_cast<std::size_t>(count) > limits.max_entries) {
        archive_error("Project archive has too many entries");
    }
    std::vector<std::string> names;
    std::vector<EntryInfo> entries;
    std::unordered_set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            archive_error("Damaged project archive: " + zip_message(zip_get_error(za)));
        }
        std::string name = st.name;
        if (!seen.insert(name).second) {
            archive_error("Project archive holds the entry '" + name + "' twice");
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            archive_error("Project archive entry '" + name + "' is encrypted");
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE) {
            archive_error("Project archive entry '" + name + "' uses an unsupported compression method");
        }
        if ((st.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD)) !=
            (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD)) {
            archive_error("Damaged project archive: entry '" + name + "' has no size or checksum");
        }
        names.push_back(std::move(name));
        entries.push_back(
            {static_cast<std::uint64_t>(i), st.size, st.comp_size, st.crc, st.comp_method == ZIP_CM_DEFLATE});
    }
    guard.release();
    return std::unique_ptr<ZipReader>(new ZipReader(za, std::move(names), std::move(entries), limits));
}

std::uint64_t ZipReader::declared_size(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? 0 : entries_[static_cast<std::size_t>(it - names_.begin())].size;
}

bool ZipReader::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string ZipReader::inflate_whole(const std::string& entry, const EntryInfo& info,
                                     std::size_t max_size) const {
    if (info.size > max_size) {
        archive_error("Project archive entry '" + entry + "' is too large");
    }
    // Deflate never grows text by more than a few bytes per 16 KiB block.
    if (info.packed_size > info.size + info.size / 256 + 1024) {
        archive_error("Project archive entry '" + entry + "' does not have its recorded size");
    }
    zip_file_t* file = zip_fopen_index(archive_, info.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        archive_error("Cannot read project archive entry '" + entry +
                      "': " + zip_message(zip_get_error(archive_)));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    std::string packed(static_cast<std::size_t>(info.packed_size), '\0');
    std::size_t have = 0;
    while (have < packed.size()) {
        const zip_int64_t got = zip_fread(file, packed.data() + have, packed.size() - have);
        if (got < 0) {
            archive_error("Cannot read project archive entry '" + entry +
                          "': " + zip_message(zip_file_get_error(file)));
        }
        if (got == 0) {
            archive_error("Project archive entry '" + entry + "' is truncated");
        }
        have += static_cast<std::size_t>(got);
    }
    std::string out(static_cast<std::size_t>(info.size), '\0');
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) {
        throw std::bad_alloc();
    }
    std::size_t in_used = 0;
    std::size_t out_made = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        d.get(), packed.data(), packed.size(), out.data(), out.size(), &in_used, &out_made);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
        archive_error("Project archive entry '" + entry + "' does not have its recorded size");
    }
    if (rc != LIBDEFLATE_SUCCESS) {
        archive_error("Project archive entry '" + entry + "' is damaged");
    }
    if (out_made != out.size()) {
        archive_error("Project archive entry '" + entry + "' does not have its recorded size");
    }
    if (libdeflate_crc32(0, out.data(), out.size()) != info.crc) {
        archive_error("Project archive entry '" + entry + "' fails its CRC check");
    }
    return out;
}

void ZipReader::read_chunks(std::string_view name, std::size_t max_size,
                            const std::function<void(std::string_view)>& sink) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) {
        archive_error("Project archive has no entry '" + std::string(name) + "'");
    }
    const std::string entry(name);
    const EntryInfo& info = entries_[static_cast<std::size_t>(it - names_.begin())];
    if (info.deflated) {
        const std::string text = inflate_whole(entry, info, max_size);
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            sink(std::string_view(text).substr(at, kPiece));
        }
        return;
    }
    // A stored entry: counting and the checksum are ours.
    zip_file_t* file = zip_fopen_index(archive_, info.index, ZIP_FL_COMPRESSED);
    if (file == nullptr) {
        archive_error("Cannot read project archive entry '" + entry +
                      "': " + zip_message(zip_get_error(archive_)));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);
    std::string in(std::size_t{1} << 18, '\0');
    std::uint64_t total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (true) {
        const zip_int64_t got = zip_fread(file, in.data(), in.size());
        if (got < 0) {
            archive_error("Cannot read project archive entry '" + entry +
                          "': " + zip_message(zip_file_get_error(file)));
        }
        if (got == 0) {
            break;
        }
        const auto n = static_cast<std::size_t>(got);
        total += n;
        if (total > max_size) {
            archive_error("Project archive entry '" + entry + "' is too large");
        }
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(in.data()), n);
        sink(std::string_view(in.data(), n));
    }
    if (total != info.size) {
        archive_error("Project archive entry '" + entry + "' does not have its recorded size");
    }
    if (static_cast<std::uint32_t>(crc) != info.crc) {
        archive_error("Project archive entry '" + entry + "' fails its CRC check");
    }
}

std::string ZipReader::read(std::string_view name, std::size_t max_size) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end() && entries_[static_cast<std::size_t>(it - names_.begin())].deflated) {
        return inflate_whole(std::string(name), entries_[static_cast<std::size_t>(it - names_.begin())],
                             max_size);
    }
    std::string out;
    read_chunks(name, max_size, [&](std::string_view chunk) { out.append(chunk); });
    return out;
}
// ---------------------------------------------------------------- writer

struct ZipWriter::Entry {
    std::string content;
    std::unique_ptr<EntryProducer> producer;
    // A produced entry is deflated before libzip sees it: `pieces` hold its
    // raw deflate stream, handed over as it is, without one copy of it all.
    std::vector<std::vector<Bytef>> pieces;
    std::uint64_t size = 0;
    std::uint64_t packed_size = 0;
    std::uint32_t crc = 0;
    std::size_t piece = 0;  // read position: piece, offset in it
    std::size_t offset = 0;
    std::exception_ptr failure;
    zip_error_t error;
    time_t mtime = 0;
    Entry() { zip_error_init(&error); }
    ~Entry() { zip_error_fini(&error); }
};

namespace {

// Deflates the producer's bytes a batch of chunks at a time, the chunks of
// a batch on all cores. Each chunk is a run of deflate blocks ended by a
// sync flush and primed with the 32 KiB before it, so the pieces join into
// one stream that compresses as well as a single pass. A final empty block
// closes it.
void deflate_in_parallel(ZipWriter::Entry& entry, int level) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    constexpr std::size_t kWindow = std::size_t{1} << 15;
    const int batch = 2 * numerics::parallel_threads();
    EntryProducer& producer = *entry.producer;
    producer.reset();
    std::vector<std::string> text(static_cast<std::size_t>(batch));
    std::vector<std::vector<Bytef>> packed(static_cast<std::size_t>(batch));
    std::vector<uLong> crcs(static_cast<std::size_t>(batch));
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(batch));
    std::string window;  // the last 32 KiB before the batch
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    bool done = false;
    while (!done) {
        int count = 0;
        while (count < batch && !done) {
            std::string& chunk = text[static_cast<std::size_t>(count)];
            chunk.resize(kChunk);
            std::size_t got = 0;
            while (got < kChunk) {
                const std::size_t n = producer.read(chunk.data() + got, kChunk - got);
                if (n == 0) {
                    done = true;
                    break;
                }
                got += n;
            }
            chunk.resize(got);
            if (got > 0) {
                ++count;
            }
        }
        numerics::parallel_chunks(static_cast<std::size_t>(count), [&](std::size_t i) {
            const auto k = static_cast<int>(i);
            try {
                const std::string& in = text[i];
                const std::string_view before =
                    k == 0 ? std::string_view(window) : std::string_view(text[i - 1]);
                const std::string_view dict = before.substr(before.size() - std::min(before.size(), kWindow));
                z_stream z{};
                if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                    throw std::bad_alloc();
                }
                std::unique_ptr<z_stream, int (*)(z_stream*)> zguard(&z, deflateEnd);
                if (!dict.empty()) {
                    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dict.data()),
                                         static_cast<uInt>(dict.size()));
                }
                std::vector<Bytef>& out = packed[i];
                out.resize(deflateBound(&z, in.size()) + 64);
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
                z.avail_in = static_cast<uInt>(in.size());
                std::size_t used = 0;
                while (true) {
                    z.next_out = out.data() + used;
                    z.avail_out = static_cast<uInt>(out.size() - used);
                    deflate(&z, Z_SYNC_FLUSH);
                    used = out.size() - z.avail_out;
                    if (z.avail_out != 0) {
                        break;
                    }
                    out.resize(out.size() * 2);
                }
                out.resize(used);
                out.shrink_to_fit();  // kept until the archive is written
                crcs[i] = crc32_z(0L, reinterpret_cast<const Bytef*>(in.data()), in.size());
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
        for (int k = 0; k < count; ++k) {
            const auto i = static_cast<std::size_t>(k);
            if (failures[i]) {
                std::rethrow_exception(failures[i]);
            }
            entry.packed_size += packed[i].size();
            entry.pieces.push_back(std::move(packed[i]));
            crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(text[i].size()));
            total += text[i].size();
        }
        if (count > 0) {
            // Every chunk but an entry's last is a full one, longer than the window.
            const std::string& last = text[static_cast<std::size_t>(count - 1)];
            const std::size_t keep = std::min(last.size(), kWindow);
            window.assign(last.data() + (last.size() - keep), keep);
        }
    }
    entry.pieces.push_back({0x03, 0x00});  // empty final block, fixed codes
    entry.packed_size += 2;
    entry.size = total;
    entry.crc = static_cast<std::uint32_t>(crc);
}

zip_int64_t packed_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* entry = static_cast<ZipWriter::Entry*>(userdata);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            entry->piece = 0;
            entry->offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            auto* out = static_cast<Bytef*>(data);
            std::size_t n = 0;
            while (n < len && entry->piece < entry->pieces.size()) {
                const std::vector<Bytef>& p = entry->pieces[entry->piece];
                const std::size_t take =
                    std::min(static_cast<std::size_t>(len) - n, p.size() - entry->offset);
                std::memcpy(out + n, p.data() + entry->offset, take);
                n += take;
                entry->offset += take;
                if (entry->offset == p.size()) {
                    ++entry->piece;
                    entry->offset = 0;
                }
            }
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = entry->size;
            st->comp_size = entry->packed_size;
            st->crc = entry->crc;
            st->comp_method = ZIP_CM_DEFLATE;
            st->mtime = entry->mtime;
            st->valid |=
                ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&entry->error, data, len);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

ZipWriter::ZipWriter(int level) : level_(level) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        archive_error("Cannot create the project archive: " + message);
    }
    zip_source_keep(buffer);  // survives zip_close, which writes into it
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        zip_source_free(buffer);
        zip_source_free(buffer);
        archive_error("Cannot create the project archive: " + message);
    }
    zip_error_fini(&error);
    buffer_ = buffer;
    archive_ = za;
}

ZipWriter::~ZipWriter() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
    if (buffer_ != nullptr) {
        zip_source_free(static_cast<zip_source_t*>(buffer_));
    }
}

void ZipWriter::add_source(const std::string& name, void* source) {
    auto* src = static_cast<zip_source_t*>(source);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level_)) != 0) {
        archive_error("Cannot compress '" + name + "': " + zip_message(zip_get_error(archive_)));
    }
}

void ZipWriter::add(const std::string& name, std::string content) {
    auto entry = std::make_unique<Entry>();
    entry->content = std::move(content);
    zip_source_t* src = zip_source_buffer(archive_, entry->content.data(), entry->content.size(), 0);
    if (src == nullptr) {
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    entries_.push_back(std::move(entry));
    add_source(name, src);
}

void ZipWriter::add(const std::string& name, std::unique_ptr<EntryProducer> producer) {
    auto entry = std::make_unique<Entry>();
    entry->producer = std::move(producer);
    entry->mtime = std::time(nullptr);
    deflate_in_parallel(*entry, level_);
    entry->producer.reset();
    zip_source_t* src = zip_source_function(archive_, packed_callback, entry.get());
    if (src == nullptr) {
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    entries_.push_back(std::move(entry));
    add_source(name, src);
}

void ZipWriter::finish(const std::function<void(std::string_view)>& sink) {
    if (zip_close(archive_) != 0) {
        for (const auto& entry : entries_) {
            if (entry->failure) {
                std::rethrow_exception(entry->failure);
            }
        }
        archive_error("Cannot write the project archive: " + zip_message(zip_get_error(archive_)));
    }
    archive_ = nullptr;
    auto* buffer = static_cast<zip_source_t*>(buffer_);
    if (zip_source_open(buffer) != 0) {
        archive_error("Cannot read the project archive: " + zip_message(zip_source_error(buffer)));
    }
    std::string chunk(std::size_t{1} << 20, '\0');
    try {
        while (true) {
            const zip_int64_t n = zip_source_read(buffer, chunk.data(), chunk.size());
            if (n < 0) {
                archive_error("Cannot read the project archive: " + zip_message(zip_source_error(buffer)));
            }
            if (n == 0) {
                break;
            }
            sink(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    } catch (...) {
        zip_source_close(buffer);
        throw;
    }
    zip_source_close(buffer);
}

}  // namespace pravix::project
