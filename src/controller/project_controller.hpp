#pragma once
// The project controller: the one path by which files reach the main window
// (opening data files and projects from every origin, importing data into a
// project line, the column choice) and leave it (saving projects, the fit
// exports). It keeps a reference to the window and works on its state.

#include <QString>
#include <QUrl>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"
#include "project/atomic_file.hpp"
#include "project/dataimport/data_import.hpp"
#include "project/project_model.hpp"
#include "project/row_columns.hpp"

namespace pravix {

class MainWindow;

// What a project read into the window hands on to the refits.
struct ProjectOpenState {
    int fitted = 1;
    int calc = 0;
    bool twoline = false;
    bool trial = false;
    bool xerr_enabled = false;
};

class ProjectController {
public:
    explicit ProjectController(MainWindow& main_window);

    MainWindow& main;

    // ---- file dialogs ------------------------------------------------------
    // (path, selected filter); the path is empty when cancelled.
    std::pair<QString, QString> _show_open_file_dialog(const QString& caption, const QString& directory,
                                                       const QString& filters);
    std::pair<QString, QString> _show_save_file_dialog(const QString& caption, const QString& directory,
                                                       const QString& filters);

    // ---- the open flow -------------------------------------------------------
    void open_file(int reopen, std::optional<QString> newfile = std::nullopt, bool project = false);
    void handle_open_file_request(const QString& file);
    void handle_open_file_request(const QUrl& url);

    // ---- open prompts and targets -------------------------------------------
    static bool _is_project_path(const std::optional<QString>& openpath);
    static std::optional<QString> _project_open_error(const QString& openpath);
    QString _prompt_for_open_path(bool prefer_project = false);
    bool _prompt_save_before_open();
    bool _line1_open_replacement_target() const;
    // "abort", "new" or "continue".
    std::string _prompt_open_target_for_line2(bool is_project, bool mod_proj_line2, int reopen,
                                              bool mod_line1_replace = false);
    bool _line2_open_import_target() const;

    // ---- opening a project into the window ----------------------------------
    void _set_project_open_view(bool twoline, bool trial);
    // A data file read and checked, not yet in the window: its columns,
    // mapping, own-format flag and header titles.
    struct StagedData {
        dataimport::ExtractedColumns cols;
        ColumnMapping mapping;
        bool own_format = false;
        std::optional<std::string> xtitle, ytitle;
    };
    // A project line's rows read into numbers: straight for rows of the
    // plain shape, else by the data reader.
    using LineRows = std::variant<project::RowColumns, StagedData>;
    // A project file read and checked, not yet in the window; `rows` holds
    // the points of each line that the open reads back, `per_line_files`
    // the per-line file of each line that has one, once written.
    struct StagedProject {
        project::ProjectModel model;
        std::string format;
        std::array<std::optional<LineRows>, 2> rows{};
        std::array<QString, 2> per_line_files{};
    };
    // The project at `path` read into memory with the rows of the lines it
    // shows; none after a failure it has reported (the window is
    // untouched).
    std::optional<StagedProject> read_project_file(const std::string& path);
    // Whether the window takes the function stored for each line: a
    // formula it cannot build is asked for once (a cancel ends the open), a
    // built-in name without a model is reported.
    bool check_project_functions(StagedProject& staged);
    // Writes the per-line files of the project at `project_path` under new
    // names and puts them in place together; after a failure, reported
    // with its cause, the files there are as they were.
    bool write_per_line_files(StagedProject& staged, const std::string& project_path);
    // Puts a project read by read_project_file, checked and with its
    // per-line files written, into the window under the current line's
    // file name.
    std::optional<ProjectOpenState> _load_project_from_current_file(StagedProject staged);
    void set_project(int fitted, int calc, bool twoline, bool trial, bool xerrchk);

    // ---- reading a data file into the current line --------------------------
    bool get_xywdata(const QString& filename, bool project, bool force_prompt = false);
    // The read of get_xywdata without touching the line (the column dialog
    // may be asked; failures are reported); `start` is the mapping the read
    // starts from in place of the line's; `bytes`, when given, are the
    // file's text, read in place of the file.
    std::optional<StagedData> read_data_file(const QString& filename, bool project, bool force_prompt,
                                             std::optional<ColumnMapping> start = std::nullopt,
                                             const std::string* bytes = nullptr);
    void apply_staged_data(StagedData staged, bool project);
    // (mapping, useheader); no mapping when the column dialog was cancelled.
    std::pair<std::optional<ColumnMapping>, bool> _resolve_column_mapping(int ncols, bool header,
                                                                          bool open_int,
                                                                          bool force_prompt = false);
    void _apply_loaded_dataset(Array xdata, Array ydata, Array ywdata, Array xwdata, bool project = false);

    // None when the project cannot be read (it logs why).
    std::optional<ProjectOpenState> open_project();
    // The model read without a message (it logs why); none when unreadable.
    std::optional<StagedProject> load_project_file(const std::string& path);
    ProjectOpenState apply_project(StagedProject staged);
    void _apply_project_dataset_model(int dataset_index, const project::DatasetModel& dataset);
    void _restore_project_excluded_data(int dataset_index, const project::DatasetModel& dataset);

    // ---- per-line data files -------------------------------------------------
    // The line reads from its per-line file `path`; `rows`, its rows already
    // read, are taken by the read back instead of the file.
    void take_per_line_file(int dataset_index, const QString& path, std::optional<LineRows> rows);
    bool _dataset_uses_internal_text_format(int dataset_index) const;
    // The per-line file's name for a line: the project's name without its
    // extension, then ".pxt" or "-2.pxt", in the window's private folder.
    QString per_line_file_name(int dataset_index) const;
    QString per_line_file_name(int dataset_index, const std::string& project) const;
    // Whether `path` is one of the per-line files this window wrote.
    bool is_per_line_file(const QString& path) const;
    // Drops the in-memory copies of per-line files that are not read back
    // (after a save the lines already hold their points).
    void release_per_line_copies() { per_line_reads_.clear(); }

    // A stored custom formula's own name, per line, while the line still
    // holds that formula: the window names a custom fit by its formula, a
    // save gives the name back.
    struct FormulaLabel {
        std::string name;
        std::string formula;
    };
    // What the window's function choice is set from for a stored fit: a
    // built-in name or a formula, and the stored name that labels it.
    struct StoredChoice {
        std::string function;
        std::optional<FormulaLabel> label;
    };
    static StoredChoice stored_choice(const project::FitModel& fit);
    void forget_formula_labels() { formula_labels_ = {}; }

    // ---- saving ----------------------------------------------------------------
    std::string _project_dataset_custom_function(int dataset_index) const;
    bool save_project(bool saveas);
    // "continue", "saveas" or "cancel".
    std::string _prompt_legacy_conversion_save();

    // ---- importing and exports -------------------------------------------------
    void import_data();
    bool _current_line_allows_project_data_replacement() const;
    void save_fit_info();
    void save_fit_data(bool dtype);
    void save_resids();

    // Test seam: failures injected into the atomic writes of saves and
    // exports, and into the per-line files of an open.
    const project::AtomicWriteHooks* write_hooks = nullptr;

private:
    bool read_current_line(int reopen, bool is_project, const QString& title);
    // The window title for the current line's file; a per-line file is
    // named by its project, never by its private path.
    QString current_line_title() const;
    // The line's points straight from per-line rows kept in memory: the
    // same arrays and flags a read of the per-line file gives.
    bool apply_per_line_columns(project::RowColumns columns, bool force_prompt);
    void export_points(const Array& x, const Array& y);
    void export_text(const std::string& text);
    QString export_target();
    void show_save_failure(const std::string& kind, const std::string& what);
    std::optional<FitRecord> chosen_function_record(int dataset_index) const;
    void keep_chosen_function(project::DatasetModel& stored, int dataset_index,
                              const std::string& custom_function) const;

    // The rows of the per-line files written by this controller, already
    // read: the read back takes them instead of the disk's copy.
    std::map<QString, LineRows> per_line_reads_;
    std::array<std::optional<FormulaLabel>, 2> formula_labels_{};
    // Projects saved by this controller, so that an open can tell whether
    // its save question saved.
    int saves_ = 0;
    QUrl last_requested_url_;
};

// The path without the extension of its last component (a dot that only
// leads the component does not count).
QString without_extension(const QString& path);

// "%.18e" for each number, "nan", "inf" and "-inf" for the others: one line
// "x\ty\n" per point.
std::string two_column_text(const Array& x, const Array& y);

}  // namespace pravix
