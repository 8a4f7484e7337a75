#include "project/zip_archive.hpp"

#include "project/project_error.hpp"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <unordered_set>

namespace pravix::project {

namespace {

std::string zip_message(zip_error_t* error) {
    return zip_error_strerror(error);
}

std::string zip_message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- reader

ZipReader::ZipReader(zip* archive, std::vector<std::string> names, std::vector<long long> indices,
                     ArchiveLimits limits)
    : archive_(archive), names_(std::move(names)), indices_(std::move(indices)), limits_(limits) {}

ZipReader::~ZipReader() {
    zip_discard(archive_);
}

namespace {

// True when the end-of-central-directory record is there: a regular file
// whose last 64 KiB + 22 bytes hold its signature.
bool has_end_record(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size < 22) {
        return false;
    }
    const std::size_t tail = static_cast<std::size_t>(std::min<std::uintmax_t>(size, 65535 + 22));
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - tail));
    std::string bytes(tail, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(tail));
    if (!in) {
        return false;
    }
    return bytes.rfind(std::string("PK\x05\x06", 4)) != std::string::npos;
}

}  // namespace

std::unique_ptr<ZipReader> ZipReader::open(const std::filesystem::path& path, const ArchiveLimits& limits) {
    if (!has_end_record(path)) {
        return nullptr;
    }
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (za == nullptr) {
        switch (code) {
            case ZIP_ER_OPEN:
            case ZIP_ER_READ:
            case ZIP_ER_NOENT:
            case ZIP_ER_SEEK:
                return nullptr;
            default:
                archive_error("Damaged project archive: " + zip_message(code));
        }
    }
    // Owned from here on, also when a check below fails.
    std::unique_ptr<zip_t, int (*)(zip_t*)> guard(za, [](zip_t* a) {
        zip_discard(a);
        return 0;
    });
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) {
        archive_error("Damaged project archive: " + zip_message(zip_get_error(za)));
    }
    if (static_cast<std::size_t>(count) > limits.max_entries) {
        archive_error("Project archive has too many entries");
    }
    std::vector<std::string> names;
    std::vector<long long> indices;
    std::unordered_set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_NAME) == 0) {
            archive_error("Damaged project archive: " + zip_message(zip_get_error(za)));
        }
        std::string name = st.name;
        if (!seen.insert(name).second) {
            archive_error("Project archive holds the entry '" + name + "' twice");
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
            archive_error("Project archive entry '" + name + "' is encrypted");
        }
        if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method != ZIP_CM_STORE &&
            st.comp_method != ZIP_CM_DEFLATE) {
            archive_error("Project archive entry '" + name + "' uses an unsupported compression method");
        }
        names.push_back(std::move(name));
        indices.push_back(i);
    }
    guard.release();
    return std::unique_ptr<ZipReader>(new ZipReader(za, std::move(names), std::move(indices), limits));
}

bool ZipReader::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string ZipReader::read(std::string_view name, std::size_t max_size) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) {
        archive_error("Project archive has no entry '" + std::string(name) + "'");
    }
    const auto index = static_cast<zip_uint64_t>(indices_[static_cast<std::size_t>(it - names_.begin())]);
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) {
        archive_error("Cannot read project archive entry '" + std::string(name) +
                      "': " + zip_message(zip_get_error(archive_)));
    }
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(file, zip_fclose);

    // Declared sizes can lie: they only size the first buffer.
    zip_stat_t st;
    zip_stat_init(&st);
    std::size_t initial = std::size_t{1} << 16;
    if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
        initial = static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, max_size)) + 1;
    }
    std::string out(std::min(initial, max_size + 1), '\0');
    std::size_t used = 0;
    while (true) {
        if (used == out.size()) {
            // Room for one byte beyond the cap, so an oversize entry shows.
            out.resize(std::min(std::max(out.size() * 2, std::size_t{1} << 16), max_size + 1));
        }
        const zip_int64_t n = zip_fread(file, out.data() + used, out.size() - used);
        if (n < 0) {
            archive_error("Cannot read project archive entry '" + std::string(name) +
                          "': " + zip_message(zip_file_get_error(file)));
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
        if (used > max_size) {
            archive_error("Project archive entry '" + std::string(name) + "' is too large");
        }
    }
    out.resize(used);
    return out;
}

// ---------------------------------------------------------------- writer

struct ZipWriter::Entry {
    std::string content;
    std::unique_ptr<EntryProducer> producer;
    std::exception_ptr failure;
    zip_error_t error;
    time_t mtime = 0;
    Entry() { zip_error_init(&error); }
    ~Entry() { zip_error_fini(&error); }
};

namespace {

zip_int64_t producer_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* entry = static_cast<ZipWriter::Entry*>(userdata);
    try {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                entry->producer->reset();
                return 0;
            case ZIP_SOURCE_READ:
                return static_cast<zip_int64_t>(
                    entry->producer->read(static_cast<char*>(data), static_cast<std::size_t>(len)));
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(data);
                zip_stat_init(st);
                st->size = entry->producer->size();
                st->mtime = entry->mtime;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&entry->error, data, len);
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    } catch (...) {
        entry->failure = std::current_exception();
        zip_error_set(&entry->error, ZIP_ER_INTERNAL, 0);
        return -1;
    }
}

}  // namespace

ZipWriter::ZipWriter(int level) : level_(level) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) {
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        archive_error("Cannot create the project archive: " + message);
    }
    zip_source_keep(buffer);  // survives zip_close, which writes into it
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        const std::string message = zip_message(&error);
        zip_error_fini(&error);
        zip_source_free(buffer);
        zip_source_free(buffer);
        archive_error("Cannot create the project archive: " + message);
    }
    zip_error_fini(&error);
    buffer_ = buffer;
    archive_ = za;
}

ZipWriter::~ZipWriter() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
    if (buffer_ != nullptr) {
        zip_source_free(static_cast<zip_source_t*>(buffer_));
    }
}

void ZipWriter::add_source(const std::string& name, void* source) {
    auto* src = static_cast<zip_source_t*>(source);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(src);
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level_)) != 0) {
        archive_error("Cannot compress '" + name + "': " + zip_message(zip_get_error(archive_)));
    }
}

void ZipWriter::add(const std::string& name, std::string content) {
    auto entry = std::make_unique<Entry>();
    entry->content = std::move(content);
    zip_source_t* src = zip_source_buffer(archive_, entry->content.data(), entry->content.size(), 0);
    if (src == nullptr) {
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    entries_.push_back(std::move(entry));
    add_source(name, src);
}

void ZipWriter::add(const std::string& name, std::unique_ptr<EntryProducer> producer) {
    auto entry = std::make_unique<Entry>();
    entry->producer = std::move(producer);
    entry->mtime = std::time(nullptr);
    zip_source_t* src = zip_source_function(archive_, producer_callback, entry.get());
    if (src == nullptr) {
        archive_error("Cannot add '" + name +
                      "' to the project archive: " + zip_message(zip_get_error(archive_)));
    }
    entries_.push_back(std::move(entry));
    add_source(name, src);
}

void ZipWriter::finish(const std::function<void(std::string_view)>& sink) {
    if (zip_close(archive_) != 0) {
        for (const auto& entry : entries_) {
            if (entry->failure) {
                std::rethrow_exception(entry->failure);
            }
        }
        archive_error("Cannot write the project archive: " + zip_message(zip_get_error(archive_)));
    }
    archive_ = nullptr;
    auto* buffer = static_cast<zip_source_t*>(buffer_);
    if (zip_source_open(buffer) != 0) {
        archive_error("Cannot read the project archive: " + zip_message(zip_source_error(buffer)));
    }
    std::string chunk(std::size_t{1} << 20, '\0');
    try {
        while (true) {
            const zip_int64_t n = zip_source_read(buffer, chunk.data(), chunk.size());
            if (n < 0) {
                archive_error("Cannot read the project archive: " + zip_message(zip_source_error(buffer)));
            }
            if (n == 0) {
                break;
            }
            sink(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
    } catch (...) {
        zip_source_close(buffer);
        throw;
    }
    zip_source_close(buffer);
}

}  // namespace pravix::project
