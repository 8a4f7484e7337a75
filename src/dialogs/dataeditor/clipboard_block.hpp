#pragma once
// The clipboard block of the data editor: cells written as tab-separated
// records and delimited text read back into records, without widgets.

#include <QString>

#include <cstddef>
#include <vector>

#include "project/dataimport/delimiter_sniffer.hpp"

namespace pravix::dataeditor {

using Records = std::vector<std::vector<QString>>;

// Bounds on what one paste may read.
inline constexpr std::size_t kMaxPasteRecords = 500000;
inline constexpr std::size_t kMaxPasteBytes = 64u * 1024u * 1024u;

// Tab-separated records, each ended by CR LF; a field holding a tab, a
// double quote, CR or LF is quoted with inner quotes doubled, and a record
// of one empty field is written as "".
QString write_block(const Records& grid);

// The dialect of a paste: detected from the first line (up to and with
// its first line feed) among tab and comma, the tab dialect when that fails.
dataimport::Dialect paste_dialect(const QString& text);

struct ReadBlock {
    enum class Status { ok, unreadable, too_large };
    Status status = Status::ok;
    Records records;  // an empty line gives a record without fields
};

// Reads the whole text with the dialect: records end at LF, CR LF or a CR
// that ends the text; quoted fields may hold delimiters and line breaks; a
// CR followed by anything else outside quotes makes the text unreadable.
// More than kMaxPasteRecords records or kMaxPasteBytes bytes: too_large.
ReadBlock read_block(const QString& text, const dataimport::Dialect& dialect);

}  // namespace pravix::dataeditor
