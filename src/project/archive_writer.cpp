#include "project/archive_writer.hpp"

#include "project/dataset_rows.hpp"
#include "project/manifest_writer.hpp"
#include "project/project_error.hpp"
#include "project/zip_archive.hpp"

#include <cstring>

namespace pravix::project {

namespace {

// Streams the TSV entry text of a row list without building it whole.
class TsvProducer final : public EntryProducer {
public:
    explicit TsvProducer(const Rows& rows) : rows_(rows), size_(detail::tsv_size(rows)) {}

    std::size_t size() const override { return size_; }

    void reset() override {
        next_ = 0;
        buffer_.assign(detail::kTsvHeader);
        offset_ = 0;
    }

    std::size_t read(char* out, std::size_t max) override {
        std::size_t written = 0;
        while (written < max) {
            if (offset_ == buffer_.size()) {
                if (next_ == rows_.size()) {
                    break;
                }
                buffer_.clear();
                offset_ = 0;
                // Refill with a batch of rows.
                while (next_ < rows_.size() && buffer_.size() < kBatch) {
                    detail::append_tsv_line(buffer_, rows_[next_++]);
                }
                continue;
            }
            const std::size_t n = std::min(max - written, buffer_.size() - offset_);
            std::memcpy(out + written, buffer_.data() + offset_, n);
            written += n;
            offset_ += n;
        }
        return written;
    }

private:
    static constexpr std::size_t kBatch = 1 << 16;
    const Rows& rows_;
    std::size_t size_;
    std::size_t next_ = 0;
    std::string buffer_;
    std::size_t offset_ = 0;
};

void add_rows(ZipWriter& zip, const std::string& name, const Rows& rows) {
    zip.add(name, std::make_unique<TsvProducer>(rows));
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
