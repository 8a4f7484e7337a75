#include "project/archive_writer.hpp"

#include "project/dataset_rows.hpp"
#include "project/manifest_writer.hpp"
#include "project/project_error.hpp"
#include "project/zip_archive.hpp"
#include "project/zip_layout.hpp"

#include <algorithm>

namespace pravix::project {

namespace {

// The TSV entry text of a row list in pieces of whole lines, each made
// on its own: the header and a fixed number of rows per piece.
class TsvPieces final : public EntryPieces {
public:
    explicit TsvPieces(const Rows& rows) : rows_(rows) {
        // Rows per piece from the length of the first rows.
        const std::size_t sample = std::min<std::size_t>(rows.size(), 4096);
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < sample; ++i) {
            bytes += rows[i].size() + 1;
        }
        const std::size_t average = sample == 0 ? 1 : std::max<std::size_t>(1, bytes / sample);
        per_piece_ = std::max<std::size_t>(1, zip_layout::kPieceText / average);
        count_ = std::max<std::size_t>(1, (rows.size() + per_piece_ - 1) / per_piece_);
        lines_ = 1 + static_cast<std::uint64_t>(std::count_if(
                         rows.begin(), rows.end(), [](const std::string& r) { return !r.empty(); }));
    }

    std::size_t count() const override { return count_; }
    std::uint64_t lines() const override { return lines_; }

    void piece(std::size_t i, std::string& out) const override {
        out.clear();
        if (i == 0) {
            out += detail::kTsvHeader;
        }
        const std::size_t end = std::min(rows_.size(), (i + 1) * per_piece_);
        for (std::size_t r = i * per_piece_; r < end; ++r) {
            detail::append_tsv_line(out, rows_[r]);
        }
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
