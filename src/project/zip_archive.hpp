#pragma once
// The zip layer of native projects: a bounded, checked reader over libzip
// and a streaming writer whose entries are all deflated.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace pravix::project {

// Bounds of an untrusted archive.
struct ArchiveLimits {
    std::size_t manifest_max = std::size_t{1} << 20;  // 1 MiB
    std::size_t entry_max = std::size_t{256} << 20;   // 256 MiB inflated, per data entry
    std::size_t max_entries = 1024;
    // Rows of one data entry: short lines would otherwise cost far more
    // memory as rows than the capped entry text itself.
    std::size_t max_rows = std::size_t{1} << 24;
};

// Receives an entry's inflated text as batches of consecutive pieces.
class PieceSink {
public:
    virtual ~PieceSink() = default;
    // Before the first batch: at most `slots` pieces per batch, the size the
    // directory states and the entry's line count as its writer recorded it
    // or as its first piece suggests (0 when unknown; a hint only).
    virtual void begin(std::size_t slots, std::uint64_t size, std::uint64_t lines) = 0;
    // Every piece of a batch, on several threads at once; `slot` is its
    // place in the batch. The text lives until batch() returns.
    virtual void piece(std::size_t slot, std::string_view text) = 0;
    // On the reading thread once a batch is in, its pieces in order.
    virtual void batch(const std::vector<std::string_view>& pieces) = 0;
};

class ZipReader {
public:
    // Opens `path` with consistency checks and checks every entry: a
    // duplicate name, an encrypted entry or an unknown compression method
    // is an archive error. Returns nullptr when the file is no zip archive
    // or cannot be opened or read; other failures are archive errors.
    static std::unique_ptr<ZipReader> open(const std::filesystem::path& path,
                                           const ArchiveLimits& limits = {});

    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<std::string>& names() const { return names_; }
    bool contains(std::string_view name) const;

    // The whole entry, inflated. An entry whose stated size passes
    // `max_size` is refused before any of it is read, one that inflates to
    // more or less than it states is an archive error.
    // CRC errors and damaged data are archive errors. nullopt-free: a
    // missing entry is an archive error too (callers test contains first).
    std::string read(std::string_view name, std::size_t max_size) const;

    // The same checks, the text handed to `sink` in bounded batches: pieces
    // of an indexed entry are inflated on all cores as they are handed over;
    // a single stream within the cap (limits().entry_max) is inflated in one
    // call first, a longer one block by block. Integrity errors are thrown
    // as they are found, the CRC once the text is in (after the last batch,
    // so a sink's work on a text that fails is thrown away). A stated size past what
    // the packed bytes can inflate to is refused before any room is taken.
    void read_pieces(std::string_view name, std::size_t max_size, PieceSink& sink) const;

    // Inflates those of the named entries that are single streams within
    // the cap side by side on the pool's threads, for read_pieces to hand
    // over later; each is kept until it is read or the reader is closed.
    // A failure is raised when that entry is read, as if read then.
    void inflate_ahead(const std::vector<std::string>& names) const;

    const ArchiveLimits& limits() const { return limits_; }

    // The inflated size the directory claims for `name` (0 when missing);
    // only a hint, as it can lie.
    std::uint64_t declared_size(std::string_view name) const;

    struct PieceInfo {
        std::uint32_t packed = 0;
        std::uint32_t size = 0;
    };
    struct EntryInfo {
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::uint64_t packed_size = 0;
        std::uint32_t crc = 0;
        bool deflated = false;
        std::uint64_t lines = 0;
        std::vector<PieceInfo> pieces;  // empty unless a valid index came with it
    };

private:
    // Room for bytes whose pages are taken as they are written: a large
    // one is mapped on its own, in huge pages where the system has them.
    class Bytes {
    public:
        Bytes() = default;
        explicit Bytes(std::size_t size);
        Bytes(Bytes&& other) noexcept : data_(other.data_), mapped_(other.mapped_) {
            other.data_ = nullptr;
            other.mapped_ = 0;
        }
        Bytes& operator=(Bytes&& other) noexcept;
        ~Bytes();
        char* get() const { return data_; }
        explicit operator bool() const { return data_ != nullptr; }

    private:
        void release() noexcept;
        char* data_ = nullptr;
        std::size_t mapped_ = 0;  // 0: from new[]
    };
    // An entry inflated ahead, or why it could not be.
    struct Ahead {
        std::uint64_t index = 0;
        Bytes text;
        std::exception_ptr failure;
    };
    ZipReader(zip* archive, std::vector<std::string> names, std::vector<EntryInfo> entries,
              ArchiveLimits limits);
    const EntryInfo& entry(std::string_view name) const;
    // A single stream within the cap: inflated in one call.
    bool inflates_whole(const EntryInfo& info) const;
    Bytes read_packed(const EntryInfo& info, const std::string& name) const;
    static Bytes inflate_whole(const EntryInfo& info, const std::string& name, Bytes packed);
    Bytes take_ahead(std::uint64_t index) const;
    static void read_piece_index(const unsigned char* field, std::size_t length, EntryInfo& info);
    zip* archive_;
    std::vector<std::string> names_;
    std::vector<EntryInfo> entries_;
    ArchiveLimits limits_;
    mutable std::vector<Ahead> ahead_;
};

// Makes an entry's text in numbered pieces, each on its own, so pieces can
// be made and deflated on several threads at once.
class EntryPieces {
public:
    virtual ~EntryPieces() = default;
    virtual std::size_t count() const = 0;
    // Replaces `out` with the text of piece `i`; called for different
    // pieces at once.
    virtual void piece(std::size_t i, std::string& out) const = 0;
    // Lines of the whole text, recorded for readers (0 when unknown).
    virtual std::uint64_t lines() const { return 0; }
};

// Writes an archive straight to a sink. Entries are deflated at `level`,
// in the order they are added, with the time of writing as their date.
// Piece entries are deflated a batch of pieces at a time on all cores and
// written as each batch is done, with a data descriptor after them.
class ZipWriter {
public:
    explicit ZipWriter(int level = 6);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, std::string content);
    void add(const std::string& name, std::unique_ptr<EntryPieces> pieces);

    // Deflates every entry and hands the archive's bytes to `sink`, the
    // central directory last. The writer cannot be used afterwards.
    void finish(const std::function<void(std::string_view)>& sink);

private:
    struct Entry {
        std::string name;
        std::string content;
        std::unique_ptr<EntryPieces> pieces;
    };
    int level_;
    std::vector<Entry> entries_;
    bool finished_ = false;
};

}  // namespace pravix::project
