#pragma once
// Small zip archives built inside the tests, and byte patches that damage
// them in chosen ways.

#include "project/atomic_file.hpp"
#include "project/zip_archive.hpp"
#include "test_util.hpp"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pravix::project::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline void make_zip(const std::filesystem::path& path, const Entries& entries) {
    ZipWriter zip;
    for (const auto& [name, content] : entries) {
        zip.add(name, content);
    }
    atomic_write(path, [&](const ByteSink& sink) { zip.finish(sink); });
}

inline std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)]);
    }
    return v;
}

inline void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) {
        s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

// Offsets of every local header ("PK\3\4") or central directory header ("PK\1\2").
inline std::vector<std::size_t> headers(const std::string& zip, bool central) {
    const std::string sig = central ? std::string("PK\x01\x02", 4) : std::string("PK\x03\x04", 4);
    std::vector<std::size_t> out;
    for (std::size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 1)) {
        out.push_back(at);
    }
    return out;
}

inline void put64(std::string& s, std::size_t at, std::uint64_t v) {
    for (std::size_t k = 0; k < 8; ++k) {
        s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

// The archive with its end record stating `count` entries, whatever its
// directory holds; with `zip64`, the record defers to zip64 end records put
// before it, which state the count.
inline std::string stating_entries(std::string zip, std::uint64_t count, bool zip64) {
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (!zip64) {
        put16(zip, end + 8, static_cast<std::uint16_t>(count));
        put16(zip, end + 10, static_cast<std::uint16_t>(count));
        return zip;
    }
    std::string records(56 + 20, '\0');
    put32(records, 0, 0x06064b50);
    put64(records, 4, 44);
    put16(records, 12, 45);
    put16(records, 14, 45);
    put64(records, 24, count);
    put64(records, 32, count);
    put64(records, 40, le32(zip, end + 12));  // the directory's size and start
    put64(records, 48, le32(zip, end + 16));
    put32(records, 56, 0x07064b50);
    put64(records, 64, end);
    put32(records, 72, 1);
    zip.insert(end, records);
    put16(zip, end + records.size() + 8, 0xFFFF);
    put16(zip, end + records.size() + 10, 0xFFFF);
    return zip;
}

// `text` as one raw deflate stream at `level`.
inline std::string raw_deflate(const std::string& text, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An entry of a hand-made archive: its bytes as stored, and the size and
// CRC its headers state.
struct RawEntry {
    std::string name;
    std::string packed;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool deflated = true;
};

// An archive written byte by byte, as another writer would: no data
// descriptors, no piece index; with `zip64`, every size is given in a zip64
// extra field of the local and central headers.
inline std::string raw_zip(const std::vector<RawEntry>& entries, bool zip64) {
    std::string out;
    const auto put = [](std::string& s, std::uint64_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
        }
    };
    const auto header = [&](std::string& s, const RawEntry& e, bool central, std::uint64_t offset) {
        put(s, central ? 0x02014b50 : 0x04034b50, 4);
        if (central) {
            put(s, 20, 2);  // made by
        }
        put(s, zip64 ? 45 : 20, 2);
        put(s, 0, 2);                   // flags
        put(s, e.deflated ? 8 : 0, 2);  // method
        put(s, 0, 2);                   // time
        put(s, 0x21, 2);                // 1980-01-01
        put(s, e.crc, 4);
        put(s, zip64 ? 0xFFFFFFFF : e.packed.size(), 4);
        put(s, zip64 ? 0xFFFFFFFF : e.size, 4);
        put(s, e.name.size(), 2);
        put(s, zip64 ? 20 : 0, 2);  // extra
        if (central) {
            put(s, 0, 2);  // comment
            put(s, 0, 2);  // disk
            put(s, 0, 2);  // internal attributes
            put(s, 0, 4);  // external attributes
            put(s, offset, 4);
        }
        s += e.name;
        if (zip64) {
            put(s, 0x0001, 2);
            put(s, 16, 2);
            put(s, e.size, 8);
            put(s, e.packed.size(), 8);
        }
    };
    std::vector<std::uint64_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(out.size());
        header(out, e, false, 0);
        out += e.packed;
    }
    const std::uint64_t directory = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        header(out, entries[i], true, offsets[i]);
    }
    const std::uint64_t directory_size = out.size() - directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, directory_size, 4);
    put(out, directory, 4);
    put(out, 0, 2);
    return out;
}

inline void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

}  // namespace pravix::project::testing
