/*
 * Reads an older project file into a ParsedProject. parse_project_file loads the whole text and
 * walks it once for the header, the line count and the line that opens the second section;
 * section_from_text then cuts each section out of that same text. parse_project_lines does the
 * same cutting from lines already held as strings, through split_project_lines and
 * parse_dataset_section. Only that second path fills raw_lines, and only the first checks the
 * metadata while cutting. Both decode the header flags with the same tests, so a change to one
 * path must be repeated in the other.
 */
#include "project/legacy_layout.hpp"

#include "project/legacy_loader.hpp"

#include "core/text/number_text.hpp"
#include "project/project_constants.hpp"
#include "project/project_error.hpp"
#include "project/text_util.hpp"

#include <fstream>
#include <iterator>

namespace pravix::project {

namespace {

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// The size limit is applied twice: before reading, so that an oversized file is not loaded at all,
// and again while reading, because the size may be unknown or the file may grow meanwhile.
std::string read_text_file(const std::filesystem::path& path) {
    std::error_code ec;
    // With an error code passed, a missing path gives false instead of an exception, so missing
    // files and directories both end in the same error.
    const bool regular = std::filesystem::is_regular_file(path, ec);
    if (!regular) {
        io_error("Cannot open '" + path.string() + "'");
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A failed size query returns a huge number, so ec has to be tested first; the loop below then
    // enforces the limit alone.
    if (!ec && size > kLegacyMaxFileSize) {
        value_error("Project file '" + path.string() + "' is too large");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        io_error("Cannot open '" + path.string() + "'");
    }
    std::string text;
    text.reserve(ec ? 0 : static_cast<std::size_t>(size));
    char buf[1 << 16];
    // The last, short block makes read fail although bytes arrived, so gcount decides whether to
    // go on. A file of 70000 bytes comes in as 65536 and then 4464; without the second test the
    // 4464 would be lost.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kLegacyMaxFileSize) {
            value_error("Project file '" + path.string() + "' is too large");
        }
    }
    if (in.bad()) {
        io_error("Cannot read '" + path.string() + "'");
    }
    if (!text::is_valid_utf8(text)) {
        value_error("Project file '" + path.string() + "' is not valid text");
    }
    return text;
}

// Takes the mode from the second comma field of the header and the filter from the third:
// "xerr,2,0.05" gives mode 2 and filter 0.05. Both must parse, or neither is stored and the
// defaults of 0 stay.
void read_xerr_settings(ParsedProject& p) {
    std::vector<std::string_view> fields;
    std::string_view rest = p.header;
    while (true) {
        const std::size_t comma = rest.find(',');
        // When no comma is left, the count is npos and the field is the whole remainder, so the
        // last field needs no case of its own.
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() < 3) {
        return;
    }
    const std::optional<std::int64_t> mode = num::parse_int(fields[1]);
    const std::optional<double> filter = num::parse_double(text::strip(fields[2]));
    if (mode && filter) {
        p.xerr_mode = *mode;
        p.xerr_filter = *filter;
    }
}

}  // namespace

// The limit is tested before a line is added, so exactly max_lines lines still pass. "a\r\nb\n"
// gives "a" and "b": after the final line end start equals the text size and the loop stops.
std::vector<std::string> split_legacy_lines(std::string_view text, std::size_t max_lines) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        if (lines.size() >= max_lines) {
            value_error("Project file has too many lines");
        }
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // "\r\n" is one line end and is stepped over as two bytes. The bound test keeps a "\r" at
        // the very end of the text from looking past it.
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// Once a marker line is met, it and every line after it belong to the second section. A later
// marker line changes nothing in the split but can still set trial.
SplitProjectLines split_project_lines(std::vector<std::string> lines) {
    SplitProjectLines out;
    for (std::string& line : lines) {
        if (contains(line, SECOND_DATASET_MARKER)) {
            out.twoline = true;
            if (contains(line, SECOND_DATASET_FUNCTION_MARKER)) {
                out.trial = true;
            }
        }
        (out.twoline ? out.secondary_lines : out.primary_lines).push_back(std::move(line));
    }
    return out;
}

ProjectDatasetSection parse_dataset_section(std::vector<std::string> lines, bool second_dataset) {
    const std::size_t data_start = second_dataset ? SECOND_DATASET_DATA_START : FIRST_DATASET_DATA_START;
    std::size_t ex_index = lines.size();
    // The search starts behind the metadata, so a metadata line equal to the marker does not split
    // the section. Only the first match counts; later ones stay among the excluded rows.
    for (std::size_t i = data_start; i < lines.size(); ++i) {
        if (lines[i] == EXCLUDED_MARKER) {
            ex_index = i;
            break;
        }
    }
    ProjectDatasetSection s;
    const auto begin = lines.begin();
    // Clamps a position to the end, so a section shorter than its metadata yields all its lines as
    // metadata and no rows.
    const auto at = [&](std::size_t i) {
        return begin + static_cast<std::ptrdiff_t>(std::min(i, lines.size()));
    };
    const auto rows_of = [](auto first, auto last, Rows& rows) {
        for (; first != last; ++first) {
            rows.push_back(*first);
        }
    };
    s.metadata_lines.assign(begin, at(data_start));
    if (lines.size() > data_start) {
        rows_of(at(data_start), at(ex_index), s.data_lines);
    }
    if (ex_index < lines.size()) {
        rows_of(at(ex_index + 1), lines.end(), s.excluded_lines);
    }
    s.second_dataset = second_dataset;
    // The lines are moved away last because the ranges above read from them.
    s.raw_lines = std::move(lines);
    return s;
}

ParsedProject parse_project_lines(std::vector<std::string> lines) {
    ParsedProject p;
    // The header is copied here because the next statement gives the lines away.
    p.header = lines.empty() ? std::string() : lines.front();
    SplitProjectLines split = split_project_lines(std::move(lines));
    p.primary = parse_dataset_section(std::move(split.primary_lines), false);
    if (split.twoline) {
        p.secondary = parse_dataset_section(std::move(split.secondary_lines), true);
    }
    p.twoline = split.twoline;
    p.trial = split.trial;
    p.fitted = contains(p.header, "nofit") ? 0 : 1;
    // Both words are searched anywhere in the header, and "deriv" wins when both occur.
    p.calc = contains(p.header, "deriv") ? 1 : contains(p.header, "integ") ? 2 : 0;
    p.xerr_enabled = contains(p.header, "xerr");
    if (p.xerr_enabled) {
        read_xerr_settings(p);
    }
    return p;
}

namespace {

// The lines of a text as views, one at a time ("\r\n", "\r" and "\n" end
// lines, a final line end makes no empty line).
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    // Leaves `line` untouched when the text is used up, so callers must test the result before
    // using it.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const std::size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string_view::npos) {
            line = text_.substr(pos_);
            pos_ = text_.size();
            return true;
        }
        line = text_.substr(pos_, end - pos_);
        pos_ = end + ((text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ? 2 : 1);
        return true;
    }
    // Where the next line starts.
    std::size_t position() const { return pos_; }

private:
    // The text must outlive the cursor and the views it hands out.
    std::string_view text_;
    std::size_t pos_ = 0;
};

// One section cut straight from the text: the fixed metadata lines are
// read first and checked before any row is copied, and every row is copied
// once.
ProjectDatasetSection section_from_text(std::string_view text, std::size_t first, std::size_t last,
                                        bool second_dataset) {
    const std::size_t data_start = second_dataset ? SECOND_DATASET_DATA_START : FIRST_DATASET_DATA_START;
    ProjectDatasetSection s;
    s.second_dataset = second_dataset;
    LineCursor cur(text);
    std::string_view line;
    std::size_t i = 0;
    // `first` and `last` are line numbers in the whole text, `last` not included. The lines ahead
    // of the section are only stepped over.
    for (; i < first && cur.next(line); ++i) {
    }
    // Afterwards `i` is the number of the first row. A section that ends early leaves too few
    // metadata lines, which the check below turns into an error.
    for (; i < last && s.metadata_lines.size() < data_start && cur.next(line); ++i) {
        s.metadata_lines.emplace_back(line);
    }
    // A section whose fixed lines cannot be used fails here, before its rows
    // cost anything.
    (void)parse_dataset_payload(s);

    // Rows up to the marker, then the excluded rows.
    const LineCursor rows_start = cur;
    // The first walk over the rows only measures: where the marker line begins and ends, and how
    // many rows lie on each side. It counts with `j`, so `i` still stands at the first row for the
    // second walk.
    const std::size_t rows_begin = cur.position();
    std::size_t marker_begin = 0;
    std::size_t marker_end = 0;
    std::size_t rows = 0;
    std::size_t excluded = 0;
    bool in_excluded = false;
    for (std::size_t j = i; j < last; ++j) {
        const std::size_t line_begin = cur.position();
        if (!cur.next(line)) {
            break;
        }
        if (!in_excluded && line == EXCLUDED_MARKER) {
            in_excluded = true;
            marker_begin = line_begin;
            marker_end = cur.position();
            continue;
        }
        ++(in_excluded ? excluded : rows);
    }
    const std::size_t rows_end = cur.position();
    // Without a marker both offsets move to the end, so every row is data and the excluded part is
    // empty.
    if (!in_excluded) {
        marker_begin = marker_end = rows_end;
    }
    const std::string_view row_text = text.substr(rows_begin, rows_end - rows_begin);
    // The slices leave out the marker line. With rows "1\t2\n", a marker line of two bytes and
    // then "3\t4\n", the offsets from the first row are 0, 4, 6 and 10: data is 0 to 4, excluded
    // is 6 to 10.
    if (row_text.find('\r') == std::string_view::npos) {
        // Lines end with line feeds only: the rows are the text as it stands.
        s.data_lines.append_lines(text.substr(rows_begin, marker_begin - rows_begin));
        s.excluded_lines.append_lines(text.substr(marker_end, rows_end - marker_end));
        return s;
    }
    cur = rows_start;
    if (rows != 0) {
        // The byte span includes the line ends, so it is never less than the text of the rows.
        s.data_lines.reserve(rows, marker_begin - rows_begin + 1);
    }
    if (excluded != 0) {
        s.excluded_lines.reserve(excluded, rows_end - marker_end + 1);
    }
    in_excluded = false;
    for (; i < last && cur.next(line); ++i) {
        if (!in_excluded && line == EXCLUDED_MARKER) {
            in_excluded = true;
            continue;
        }
        (in_excluded ? s.excluded_lines : s.data_lines).emplace_back(line);
    }
    return s;
}

}  // namespace

ParsedProject parse_project_file(const std::filesystem::path& projname) {
    const std::string text = read_text_file(projname);
    // One pass over views: the line count, where Line 2 begins, the header.
    ParsedProject p;
    LineCursor cur(text);
    std::string_view line;
    std::size_t count = 0;
    std::optional<std::size_t> split;
    while (cur.next(line)) {
        if (count >= kLegacyMaxLines) {
            value_error("Project file has too many lines");
        }
        if (count == 0) {
            p.header = std::string(line);
        }
        if (contains(line, SECOND_DATASET_MARKER)) {
            // Only the first marker line fixes where the second section starts, as in
            // split_project_lines.
            if (!split) {
                split = count;
            }
            if (contains(line, SECOND_DATASET_FUNCTION_MARKER)) {
                p.trial = true;
            }
        }
        ++count;
    }
    p.twoline = split.has_value();
    // Without a second section the first one runs to the last line.
    p.primary = section_from_text(text, 0, split.value_or(count), false);
    if (split) {
        p.secondary = section_from_text(text, *split, count, true);
    }
    p.fitted = contains(p.header, "nofit") ? 0 : 1;
    p.calc = contains(p.header, "deriv") ? 1 : contains(p.header, "integ") ? 2 : 0;
    p.xerr_enabled = contains(p.header, "xerr");
    if (p.xerr_enabled) {
        read_xerr_settings(p);
    }
    return p;
}

}  // namespace pravix::project
