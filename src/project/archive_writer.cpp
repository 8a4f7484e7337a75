#include "project/archive_writer.hpp"

#include "project/dataset_rows.hpp"
#include "project/manifest_writer.hpp"
#include "project/project_constants.hpp"
#include "project/project_error.hpp"
#include "project/zip_archive.hpp"
#include "project/zip_layout.hpp"

#include <algorithm>

namespace pravix::project {

namespace {

// A row the entry holds as it stands: four fields, or the marker.
bool entry_form(std::string_view row) {
    return std::count(row.begin(), row.end(), '\t') == 3 || row == EXCLUDED_MARKER;
}

// The TSV entry text of a row list in pieces of whole lines, each made
// on its own: the header and a fixed number of rows per piece. Runs of
// rows in entry form are taken from the store's text as they stand.
class TsvPieces final : public EntryPieces {
public:
    explicit TsvPieces(const Rows& rows) : rows_(rows) {
        // Rows per piece from the length of the first rows.
        const std::size_t sample = std::min<std::size_t>(rows.size(), 4096);
        const std::size_t bytes = rows.text(0, sample).size();
        const std::size_t average = sample == 0 ? 1 : std::max<std::size_t>(1, bytes / sample);
        per_piece_ = std::max<std::size_t>(1, zip_layout::kPieceText / average);
        count_ = std::max<std::size_t>(1, (rows.size() + per_piece_ - 1) / per_piece_);
        lines_ = 1 + static_cast<std::uint64_t>(std::count_if(rows.begin(), rows.end(),
                                                              [](std::string_view r) { return !r.empty(); }));
    }

    std::size_t count() const override { return count_; }
    std::uint64_t lines() const override { return lines_; }

    void piece(std::size_t i, std::string& out) const override {
        out.clear();
        const std::size_t first = std::min(rows_.size(), i * per_piece_);
        const std::size_t end = std::min(rows_.size(), (i + 1) * per_piece_);
        out.reserve((i == 0 ? detail::kTsvHeader.size() : 0) + rows_.text(first, end).size());
        if (i == 0) {
            out += detail::kTsvHeader;
        }
        std::size_t run = first;  // start of the rows taken as they stand
        for (std::size_t r = first; r < end; ++r) {
            const std::string_view row = rows_[r];
            if (!entry_form(row)) {
                out += rows_.text(run, r);
                detail::append_tsv_line(out, row);
                run = r + 1;
            }
        }
        out += rows_.text(run, end);
    }

private:
    const Rows& rows_;
    std::size_t per_piece_ = 1;
    std::size_t count_ = 1;
    std::uint64_t lines_ = 1;
};

void add_rows(ZipWriter& zip, const std::string& name, const Rows& rows) {
    zip.add(name, std::make_unique<TsvPieces>(rows));
}

}  // namespace

void write_project_file(const std::filesystem::path& projname, ProjectModel& project,
                        std::string_view source_format, const AtomicWriteHooks* hooks) {
    ProjectMetadata& m = project.metadata;
    m.line2_mode = std::string(infer_line2_mode(m.calc, project.secondary.has_value(), m.trial));
    m.twoline = m.line2_mode == LINE2_MODE_EXTERNAL || m.line2_mode == LINE2_MODE_GENERATED;
    m.trial = m.line2_mode == LINE2_MODE_GENERATED;

    as_project_errors([&] {
        ZipWriter zip(kProjectDeflateLevel);
        zip.add(std::string(PROJECT_TOML_NAME), detail::build_project_toml(project, source_format));
        add_rows(zip, "data/line1.tsv", project.primary.data.data_lines);
        if (!project.primary.data.excluded_lines.empty()) {
            add_rows(zip, "data/line1_excluded.tsv", project.primary.data.excluded_lines);
        }
        if (project.secondary) {
            add_rows(zip, "data/line2.tsv", project.secondary->data.data_lines);
            if (!project.secondary->data.excluded_lines.empty()) {
                add_rows(zip, "data/line2_excluded.tsv", project.secondary->data.excluded_lines);
            }
        }
        atomic_write(
            projname, [&](const ByteSink& sink) { zip.finish(sink); }, hooks);
    });
}

}  // namespace pravix::project
