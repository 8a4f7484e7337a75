#pragma once
// The zip layer of native projects over libzip: a bounded, checked reader
// and an in-memory writer whose entries are all deflated.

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

class ZipReader {
public:
    enum class Probe { zip, not_zip };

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

    // The same, handed to `sink` chunk by chunk as it is inflated.
    void read_chunks(std::string_view name, std::size_t max_size,
                     const std::function<void(std::string_view)>& sink) const;

    const ArchiveLimits& limits() const { return limits_; }

    // The inflated size the directory claims for `name` (0 when missing);
    // only a hint, as it can lie.
    std::uint64_t declared_size(std::string_view name) const;

private:
    struct EntryInfo {
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        std::uint64_t packed_size = 0;
        std::uint32_t crc = 0;
        bool deflated = false;
    };
    // A deflated entry whole: its raw bytes read at once and inflated into
    // a buffer of the size the directory states.
    std::string inflate_whole(const std::string& entry, const EntryInfo& info, std::size_t max_size) const;
    ZipReader(zip* archive, std::vector<std::string> names, std::vector<EntryInfo> entries,
              ArchiveLimits limits);
    zip* archive_;
    std::vector<std::string> names_;
    std::vector<EntryInfo> entries_;
    ArchiveLimits limits_;
};

// Produces an entry's bytes on demand: fills `out` with up to `max` bytes
// and returns how many (0 at the end). Restarted by reset().
class EntryProducer {
public:
    virtual ~EntryProducer() = default;
    virtual std::size_t size() const = 0;
    virtual void reset() = 0;
    virtual std::size_t read(char* out, std::size_t max) = 0;
};

// Builds an archive in memory. Entries are deflated at `level`, in the
// order they are added, with the time of writing as their date.
class ZipWriter {
public:
    explicit ZipWriter(int level = 6);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    void add(const std::string& name, std::string content);
    void add(const std::string& name, std::unique_ptr<EntryProducer> producer);

    // Writes the central directory and hands the archive's bytes to `sink`.
    // The writer cannot be used afterwards.
    void finish(const std::function<void(std::string_view)>& sink);

    struct Entry;

private:
    void add_source(const std::string& name, void* source);
    int level_;
    void* buffer_ = nullptr;  // zip_source_t of the archive bytes
    zip* archive_ = nullptr;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace pravix::project
