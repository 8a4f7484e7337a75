/*
 * Opens the zip archive, parses its manifest and builds the project model, reading the rows of up
 * to two lines from the data entries the manifest names. Small lookup helpers supply a default
 * when a key is absent, while a present value is converted. Row data is handled by EntryRows,
 * which splits work between inflating threads and the reading thread. After the lines are loaded,
 * the line-2 mode is settled from the manifest and from whether a second line really remained, and
 * the metadata flags follow from that mode.
 */
#include "project/native_reader.hpp"

#include "core/log/log.hpp"
#include "core/text/number_text.hpp"
#include "project/dataset_rows.hpp"
#include "project/manifest_parser.hpp"
#include "project/manifest_reader.hpp"
#include "project/manifest_writer.hpp"
#include "project/project_error.hpp"
#include "project/stored_rules.hpp"
#include "project/text_util.hpp"

#include <algorithm>

namespace pravix::project {

namespace detail {

namespace {

// Has static lifetime because section() and table_at hand out references to it.
const TomlTable kEmptyTable;

// A section of the tree; an absent section, or a value where a table
// belongs, reads as an empty table.
const TomlTable& section(const TomlTable& t, std::string_view key) {
    const TomlTable* s = t.table(key);
    return s != nullptr ? *s : kEmptyTable;
}

// The fallback covers only an absent key. A present value of another type goes through
// toml_as_text, as flag_or and int_or do with their own conversions.
std::string text_or(const TomlTable& t, std::string_view key, std::string_view fallback = {}) {
    const TomlValue* v = t.find(key);
    return v == nullptr ? std::string(fallback) : toml_as_text(*v);
}

bool flag_or(const TomlTable& t, std::string_view key, bool fallback) {
    const TomlValue* v = t.find(key);
    return v == nullptr ? fallback : toml_as_flag(*v);
}

std::int64_t int_or(const TomlTable& t, std::string_view key, std::int64_t fallback) {
    const TomlValue* v = t.find(key);
    return v == nullptr ? fallback : toml_as_int(*v);
}

// The rows of a data entry, made as its pieces are inflated: the whole
// lines inside a piece on the piece's thread, the lines across pieces on
// the reading thread. No more rows than the cap are made.
class EntryRows final : public PieceSink {
public:
    explicit EntryRows(std::size_t max_rows) : max_rows_(max_rows) {}

    // Sizes the per-slot arrays before any piece arrives, so piece() can write its own element
    // without resizing shared storage.
    void begin(std::size_t slots, std::uint64_t size, std::uint64_t lines) override {
        size_ = size;
        parts_.assign(slots, {});
        line_feeds_.assign(slots, 0);
        valid_.assign(slots, 1);
        // Every row takes two bytes at least.
        // The rows' text is the entry's less its header line; a padded row
        // may take a few bytes more and grows the room.
        if (lines != 0) {
            // The stored line count is only a hint and is capped by the row limit and by the size.
            // With 1000 lines claimed for 300 bytes, room is made for at most 151 rows. The extra
            // one above the cap leaves space for the row that reveals an overrun.
            reader_.reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>({lines, max_rows_ + 1, size / 2 + 1})),
                static_cast<std::size_t>(size));
            sized_ = true;
        }
    }

    // Writes only elements of its own slot and reads stopped_, so pieces may run side by side, but
    // not while batch() runs, which changes stopped_ without a lock.
    void piece(std::size_t slot, std::string_view text) override {
        // Counted even when parsing has stopped, as batch() adds it to the total that take()
        // checks. The slot's earlier rows and validity are reset here too.
        line_feeds_[slot] = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        parts_[slot].clear();
        valid_[slot] = 1;
        const std::size_t first = text.find('\n');
        if (stopped_ || first == std::string_view::npos) {
            return;
        }
        // Takes the text after the first line feed up to and including the last. For
        // "ab\nc\td\nef" first is 2 and the last is 6, so the body is "c\td\n"; "ab\n" and "ef"
        // are left to batch(). With a single line feed the body is empty. Cutting at line feeds
        // cannot split a UTF-8 character, so the body can be validated by itself.
        const std::string_view body = text.substr(first + 1, text.rfind('\n') - first);
        if (!text::is_valid_utf8(body)) {
            valid_[slot] = 0;
            return;
        }
        append_tsv_rows(body, parts_[slot]);
    }

    // Joins the slots in order, which keeps the rows in file order. Pieces "1\t2\n3\t" and "4\n5"
    // feed "1\t2\n", then "3\t", then "4\n", which completes the row 3, 4, and leaves "5" open for
    // the next batch or finish().
    void batch(const std::vector<std::string_view>& pieces) override {
        for (std::size_t s = 0; s < pieces.size(); ++s) {
            const std::string_view text = pieces[s];
            line_feeds_total_ += line_feeds_[s];
            seen_ += text.size();
            if (!text.empty()) {
                last_ = text.back();
            }
            // Once stopped, the byte and line counts above still advance but no more rows are
            // made.
            if (stopped_) {
                continue;
            }
            const std::size_t first = text.find('\n');
            if (first == std::string_view::npos) {
                valid_text_ = reader_.feed(text) && valid_text_;
            } else {
                // Head, whole lines, tail: this order is required, since the head ends the line
                // left open by the previous piece and the tail opens the next. feed() stands first
                // in the condition so that it runs whatever the flags say.
                valid_text_ = reader_.feed(text.substr(0, first + 1)) && valid_[s] != 0 && valid_text_;
                reader_.append_later(parts_[s]);
                valid_text_ = reader_.feed(text.substr(text.rfind('\n') + 1)) && valid_text_;
            }
            if (reader_.size() > max_rows_) {
                too_many_ = true;
            }
            stopped_ = too_many_ || !valid_text_;
        }
        // Must happen before returning, because the next piece() call for a slot clears the rows
        // that append_later() was given.
        reader_.copy_pending();
        if (!sized_ && reader_.size() > 0 && seen_ > 0) {
            // No line count stored: expect the rows of the first batch throughout.
            const double per_row = static_cast<double>(seen_) / static_cast<double>(reader_.size());
            // Bytes per row scaled to the whole entry, with a sixteenth plus 16 rows to spare. If
            // 1000 bytes gave 100 rows, an entry of 100000 bytes is expected to hold 10000 and
            // gets room for 10641. The cap is applied while still in double, so the cast stays in
            // range.
            const double expected = static_cast<double>(size_) / per_row * 1.0625 + 16.0;
            reader_.reserve(static_cast<std::size_t>(std::min(expected, static_cast<double>(max_rows_ + 1))),
                            static_cast<std::size_t>(size_));
            sized_ = true;
        }
    }

    // Ends the parse and reports the failures the callbacks only recorded. finish() handles a last
    // line without a line feed and is skipped after a stop.
    Rows take(const std::string& name) {
        if (!stopped_) {
            valid_text_ = reader_.finish() && valid_text_;
        }
        // An unterminated last line counts as one more; empty text counts as none.
        const std::size_t lines = line_feeds_total_ + (seen_ == 0 || last_ == '\n' ? 0 : 1);
        // One line above the cap is allowed for the header: with a cap of 3, four lines pass and
        // five fail. This test comes before the validity test, so an entry failing both is
        // reported as too long.
        if (lines > max_rows_ + 1 || too_many_ || reader_.size() > max_rows_) {
            archive_error("Project archive entry '" + name + "' has too many rows");
        }
        if (!valid_text_) {
            value_error("Native project entry '" + name + "' is not valid text");
        }
        return reader_.take();
    }

private:
    std::size_t max_rows_;
    std::uint64_t size_ = 0;
    TsvRowReader reader_;
    std::vector<Rows> parts_;
    std::vector<std::size_t> line_feeds_;
    // char and not bool, because vector<bool> packs neighbours into shared bytes and threads
    // writing different slots would race.
    std::vector<char> valid_;
    std::size_t line_feeds_total_ = 0;
    std::uint64_t seen_ = 0;
    char last_ = '\n';
    bool sized_ = false;
    bool stopped_ = false;
    bool too_many_ = false;
    bool valid_text_ = true;
};

// An absent key, or a value that reads as false, means no rows. A name that is given but not in
// the archive is an error, so lost data is not taken for an empty line.
Rows rows_of(const TomlTable& table, std::string_view key, const ZipReader& archive) {
    const TomlValue* v = table.find(key);
    if (v == nullptr || !toml_as_flag(*v)) {
        return {};
    }
    const std::string name = toml_as_text(*v);
    if (!archive.contains(name)) {
        value_error("Native project is missing '" + name + "'");
    }
    EntryRows rows(archive.limits().max_rows);
    archive.read_pieces(name, archive.limits().entry_max, rows);
    return rows.take(name);
}

std::vector<Value> values_of(const TomlValue& v, std::string_view what) {
    std::vector<Value> out;
    for (const TomlValue& item : toml_items(v, what)) {
        out.push_back(toml_to_value(item));
    }
    return out;
}

std::vector<double> floats_of(const TomlTable& t, std::string_view key) {
    std::vector<double> out;
    if (const TomlValue* v = t.find(key)) {
        for (const TomlValue& item : toml_items(*v, key)) {
            out.push_back(toml_as_float(item));
        }
    }
    return out;
}

// The default of 10.0 and a stored value both pass through safe_margin.
double margin_of(const TomlTable& t, std::string_view key) {
    const TomlValue* v = t.find(key);
    return v == nullptr ? safe_margin(10.0) : safe_margin(toml_to_value(*v));
}

// Builds the fit settings of one line. default_scalefit is the view-wide setting, used when the
// table has no scalefit of its own.
FitModel fit_model_from_table(const TomlTable& t, bool default_scalefit) {
    FitModel f;
    f.function_name = function_name_or_formula(text_or(t, "function_name"), text_or(t, "custom_function"));
    // Needs the function name already settled on the line before, so these two must keep their
    // order.
    f.custom_function = custom_function_or_empty(text_or(t, "custom_function"), f.function_name);
    // Drops the letters a new FitModel starts with, so a missing key gives an empty list.
    f.letters.clear();
    if (const TomlValue* v = t.find("letters")) {
        for (const TomlValue& item : toml_items(*v, "letters")) {
            f.letters.push_back(toml_as_text(item));
        }
    }
    if (const TomlValue* v = t.find("fitted_parameters")) {
        std::vector<Value> items = values_of(*v, "fitted_parameters");
        // An empty list is treated like a missing key: fitted_parameters stays unset. Coefficients
        // differ, being always set and possibly empty.
        if (!items.empty()) {
            f.fitted_parameters = std::move(items);
        }
    }
    f.low_limit = Number{int_or(t, "low_limit", 0)};
    f.high_limit = Number{int_or(t, "high_limit", 0)};
    f.coefficients = std::vector<Value>{};
    if (const TomlValue* v = t.find("coefficients")) {
        f.coefficients = values_of(*v, "coefficients");
    }
    f.absolute_sigma = flag_or(t, "absolute_sigma", false);
    f.fit_type = int_or(t, "fit_type", 0);
    f.x_weighted = flag_or(t, "x_weighted", false);
    // The one flag here that defaults to true by itself; weighting in y is on unless the file says
    // otherwise.
    f.y_weighted = flag_or(t, "y_weighted", true);
    f.lower_bounds = floats_of(t, "lower_bounds");
    f.upper_bounds = floats_of(t, "upper_bounds");
    f.left_margin = margin_of(t, "left_margin");
    f.right_margin = margin_of(t, "right_margin");
    f.scalefit = flag_or(t, "scalefit", default_scalefit);
    return f;
}

}  // namespace

// max_size is handed to the archive read as its limit. Text that is not valid UTF-8 is refused
// rather than repaired.
std::string read_archive_text(const ZipReader& archive, std::string_view name, std::size_t max_size) {
    if (!archive.contains(name)) {
        value_error("Native project is missing '" + std::string(name) + "'");
    }
    std::string text = archive.read(name, max_size);
    if (!text::is_valid_utf8(text)) {
        value_error("Native project entry '" + std::string(name) + "' is not valid text");
    }
    return text;
}

DatasetModel dataset_model_from_native_table(const TomlTable& table, const ZipReader& archive,
                                             bool default_scalefit) {
    const TomlTable& fit_table = section(table, "fit");
    // The rows are read before the fit table, so a bad data entry is reported ahead of a bad fit
    // value.
    Rows data_lines = rows_of(table, "data_file", archive);
    Rows excluded_lines = rows_of(table, "excluded_file", archive);

    DatasetModel d;
    d.fit = fit_model_from_table(fit_table, default_scalefit);
    d.data.data_lines = std::move(data_lines);
    d.data.excluded_lines = std::move(excluded_lines);
    d.show_fit_errors = flag_or(table, "show_fit_errors", false);
    d.show_error_bars = flag_or(table, "show_error_bars", false);
    d.show_prediction_bands = flag_or(table, "show_prediction_bands", false);
    d.show_functional_bands = flag_or(table, "show_functional_bands", false);
    d.show_vlines = flag_or(table, "show_vlines", false);
    d.second_dataset = int_or(table, "id", 1) == 2;
    d.trial_function = flag_or(table, "trial_function", false);
    d.fitted_flag = flag_or(table, "fitted", false);
    return d;
}

}  // namespace detail

namespace {

using namespace detail;

ProjectModel load_native(const std::filesystem::path& projname, const ArchiveLimits& limits) {
    const std::unique_ptr<ZipReader> archive = ZipReader::open(projname, limits);
    // A null archive does not say why, so the path is checked to tell a missing file from one that
    // is not a zip. The error_code overload keeps that check from throwing.
    if (!archive) {
        std::error_code ec;
        if (!std::filesystem::exists(projname, ec)) {
            io_error("Cannot open '" + projname.string() + "': no such file");
        }
        std::string message = projname.string();
        message += " is not a readable zip archive";
        archive_error(message);
    }
    if (!archive->contains(PROJECT_TOML_NAME)) {
        value_error("Native project is missing project.toml");
    }
    std::string manifest = archive->read(PROJECT_TOML_NAME, limits.manifest_max);
    if (!text::is_valid_utf8(manifest)) {
        value_error("Native project manifest is not valid UTF-8 text");
    }
    std::string_view text = manifest;
    // Removing the mark only shifts the view; manifest still owns the bytes and must outlive the
    // parse.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);  // one leading byte-order mark
    }
    const TomlTable tree = parse_project_toml(text);

    const TomlTable& view = section(tree, "view");
    const TomlTable& labels = section(tree, "labels");
    const TomlTable& display = section(tree, "display");
    const TomlValue* datasets_value = tree.find("datasets");
    const TomlList empty_list;
    // A datasets value that is not a list reads as no datasets, which leaves both lines at their
    // defaults.
    const TomlList& datasets = (datasets_value != nullptr && datasets_value->is_list())
                                   ? std::get<TomlList>(datasets_value->v)
                                   : empty_list;

    // A manifest without a version counts as version 1. A version above the supported one only
    // logs a warning and loading goes on.
    const std::int64_t version = int_or(tree, "format_version", 1);
    if (version > NATIVE_FORMAT_VERSION) {
        log::projectio().warning("Project '" + projname.string() + "' uses native format version " +
                                 num::repr(version) + " but this build supports up to " +
                                 num::repr(NATIVE_FORMAT_VERSION) +
                                 "; loading best-effort and ignoring any newer fields.");
    }
    // Stored legend switches of single lines count only from version 2 on; the flag is passed to
    // every line style below.
    const bool allow_legend_visible = version >= 2;
    const std::string unwtd_label = text_or(labels, "unweighted_label");
    const bool global_scalefit = flag_or(view, "scalefit", true);

    ProjectModel model;
    // Returns a reference into the parsed tree, or the shared empty table for an element that is
    // not a table. The caller checks the index.
    const auto table_at = [&](std::size_t i) -> const TomlTable& {
        const TomlValue& v = datasets[i];
        return v.is_table() ? *std::get<TomlTablePtr>(v.v) : kEmptyTable;
    };
    // The lines' data entries inflate side by side; a name that does not
    // convert is left for the line's own reading to refuse.
    std::vector<std::string> data_entries;
    // Only the first two elements are used, here and below; further ones are ignored.
    for (std::size_t i = 0; i < std::min<std::size_t>(datasets.size(), 2); ++i) {
        for (const std::string_view key : {"data_file", "excluded_file"}) {
            try {
                const TomlValue* v = table_at(i).find(key);
                if (v != nullptr && toml_as_flag(*v)) {
                    data_entries.push_back(toml_as_text(*v));
                }
            } catch (const ProjectError&) {
            }
        }
    }
    // Has to come before the datasets are built, since their rows_of() calls read these same
    // entries.
    archive->inflate_ahead(data_entries);
    if (!datasets.empty()) {
        model.primary = dataset_model_from_native_table(table_at(0), *archive, global_scalefit);
    }
    if (datasets.size() >= 2) {
        model.secondary = dataset_model_from_native_table(table_at(1), *archive, global_scalefit);
        // A second table without content is dropped before the mode is inferred, so it does not
        // count as a second line there.
        if (!dataset_model_has_content(model.secondary)) {
            model.secondary.reset();
        }
    }

    const std::int64_t calc = string_to_calc_mode(text_or(view, "calc_mode", "none"));
    const bool view_trial = flag_or(view, "trial", false);
    const std::string_view inferred = infer_line2_mode(calc, model.secondary.has_value(), view_trial);
    // A stored mode wins over the inferred one. A stored but unknown text becomes "none";
    // inference is used only when the key is absent.
    std::string line2_mode(view.find("line2_mode") ? normalize_line2_mode(text_or(view, "line2_mode"))
                                                   : normalize_line2_mode(inferred));
    if (model.secondary && line2_mode == LINE2_MODE_DERIVED) {
        line2_mode = std::string(view_trial ? LINE2_MODE_GENERATED : LINE2_MODE_EXTERNAL);
    }

    ProjectMetadata& m = model.metadata;
    m.fitted = model.primary.fitted_flag ? 1 : 0;
    m.calc = calc;
    // Both flags follow from the final mode, so they cannot disagree with it: mode "external"
    // gives trial false even if the view stored true. The stored twoline key is not read.
    m.twoline = line2_mode == LINE2_MODE_EXTERNAL || line2_mode == LINE2_MODE_GENERATED;
    m.trial = line2_mode == LINE2_MODE_GENERATED;
    m.line2_mode = std::move(line2_mode);
    m.scalefit = global_scalefit;
    // Stays unset when the key is absent, as do minor_line_weight and the display legend switch.
    if (const TomlValue* v = view.find("marker_scale")) {
        m.marker_scale = toml_as_float(*v);
    }
    if (const TomlValue* v = view.find("minor_line_weight")) {
        m.minor_line_weight = toml_as_int(*v);
    }
    m.xerr_enabled = flag_or(view, "xerr_enabled", false);
    m.deriv_axis_label = text_or(labels, "deriv_axis_label");
    m.unwtd_label = unwtd_label;
    m.exline_label = text_or(labels, "excluded_label_1");
    m.exline_label2 = text_or(labels, "excluded_label_2");
    m.dlabel = text_or(labels, "compare_label");

    DisplayModel& d = model.display;
    d.title = text_or(display, "title");
    d.xlabel = text_or(display, "xlabel");
    d.ylabel = text_or(display, "ylabel");
    if (const TomlValue* v = display.find("legend_visible")) {
        d.legend_visible = toml_as_flag(*v);
    }
    d.xlim = axis_limit_from_table(display.find("xlim"));
    d.ylim = axis_limit_from_table(display.find("ylim"));
    d.twin_ylim = axis_limit_from_table(display.find("twin_ylim"));
    d.data_line = line_style_from_table(display.table("data_line"), allow_legend_visible);
    d.fit_line = line_style_from_table(display.table("fit_line"), allow_legend_visible);
    d.data_line2 = line_style_from_table(display.table("data_line2"), allow_legend_visible);
    d.fit_line2 = line_style_from_table(display.table("fit_line2"), allow_legend_visible);
    d.calc_line = line_style_from_table(display.table("calc_line"), allow_legend_visible);
    const TomlTable* unweighted = display.table("unweighted_line");
    // Without a style table, or with an empty one, the style is built from a table holding just
    // the label from [labels], so that label still reaches the plot and the other attributes take
    // their defaults.
    if (unweighted == nullptr || unweighted->entries.empty()) {
        TomlTable only_label;
        only_label.entries.emplace("label", TomlValue{unwtd_label});
        d.unweighted_line = line_style_from_table(&only_label, allow_legend_visible);
    } else {
        d.unweighted_line = line_style_from_table(unweighted, allow_legend_visible);
    }
    d.excluded_line = line_style_from_table(display.table("excluded_line"), allow_legend_visible);
    d.excluded_line2 = line_style_from_table(display.table("excluded_line2"), allow_legend_visible);
    return model;
}

}  // namespace

// Wraps the whole load, so errors from the core, the file system or a failed allocation leave as
// ProjectError.
ProjectModel load_native_project_model(const std::filesystem::path& projname, const ArchiveLimits& limits) {
    return as_project_errors([&] { return load_native(projname, limits); });
}

}  // namespace pravix::project
