#pragma once
// The first reading of a data file's text: rows split into cells, their
// number checked against the first row's, each cell told number from text.
// Large texts are read in pieces that start at line breaks, on the shared
// pool of threads; the table and every message are those of one reading
// from the top.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "project/dataimport/raw_table.hpp"

namespace pravix::dataimport {

struct ScanOptions {
    // Bytes per piece; 0 chooses by the text's size and the pool's threads
    // (a small text is read on the calling thread).
    std::size_t chunk_bytes = 0;
};

// The table of `text` split by `delimiter` (as detect_file_delimiter gives
// it), or the ready-to-show message. An empty table is no failure here.
std::variant<RawTable, std::string> scan_table(const DecodedText& text, std::string_view delimiter,
                                               const ScanOptions& options = {});

}  // namespace pravix::dataimport
