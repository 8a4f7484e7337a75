// Opening a project into the window: reading the model, applying both
// lines, writing their per-line data files and refitting.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "controller/project_controller.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/project_error.hpp"
#include "project/project_format.hpp"

namespace pravix {

namespace {

Number number_of(const Value& v) {
    if (v.is_int() || v.is_bool()) {
        return Number{v.to_int()};
    }
    return Number{v.to_double()};
}

std::vector<Number> numbers_of(const std::vector<Value>& values) {
    std::vector<Number> out;
    out.reserve(values.size());
    for (const Value& v : values) {
        out.push_back(number_of(v));
    }
    return out;
}

Array doubles_of(const std::vector<Value>& values) {
    Array out;
    out.reserve(values.size());
    for (const Value& v : values) {
        out.push_back(v.to_double());
    }
    return out;
}

// A stored limit as a point index; none when it is no whole number.
std::optional<std::int64_t> index_of(const std::optional<Number>& limit) {
    if (!limit) {
        return std::nullopt;
    }
    if (const auto* i = std::get_if<std::int64_t>(&*limit)) {
        return *i;
    }
    const double d = std::get<double>(*limit);
    if (!std::isfinite(d) || std::abs(d) > 9e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// The numbers at the start of a tab-separated row, up to the first field
// that is not one.
std::vector<double> leading_numbers(std::string_view row) {
    std::vector<double> out;
    while (true) {
        const std::size_t tab = row.find('\t');
        const std::optional<double> v = num::parse_double(row.substr(0, tab));
        if (!v) {
            break;
        }
        out.push_back(*v);
        if (tab == std::string_view::npos) {
            break;
        }
        row.remove_prefix(tab + 1);
    }
    return out;
}

}  // namespace

void ProjectController::_set_project_open_view(bool twoline, bool trial) {
    if (twoline) {
        main.c_line = 1;
        main.view_mode = std::string(trial ? VIEW_MODE_LINE2 : VIEW_MODE_BOTH);
    } else {
        main.c_line = 0;
        main.view_mode = std::string(VIEW_MODE_LINE1);
    }
}

std::optional<ProjectController::StagedProject> ProjectController::read_project_file(
    const std::string& path) {
    const auto fail = [this](const char* message) {
        main.timed_text(QString::fromLatin1(message));
        main.plotoff = false;
    };
    std::string_view format;
    try {
        format = project::detect_project_format(path);
    } catch (const project::ProjectError& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    } catch (const std::exception& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    if (format != project::NATIVE_PROJECT_FORMAT && format != project::LEGACY_PROJECT_FORMAT) {
        log::projectui().warning("Unknown project format for " + path);
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    std::optional<StagedProject> staged = load_project_file(path);
    if (!staged) {
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    }
    // Each line that is read back from its rows needs some: such a project
    // is refused before the window changes.
    const project::ProjectModel& m = staged->model;
    const bool reads_line2 = m.metadata.twoline && !m.metadata.trial;
    if (m.primary.data.data_lines.empty() ||
        (reads_line2 && (!m.secondary || m.secondary->data.data_lines.empty()))) {
        main.timed_text(QString::fromLatin1(dataimport::kNoDataFound.data(),
                                            static_cast<qsizetype>(dataimport::kNoDataFound.size())));
        main.plotoff = false;
        return std::nullopt;
    }
    // Those rows are read into numbers now: rows the data reader refuses
    // refuse the project, with the reader's message.
    const project::DatasetModel* read_back[] = {&m.primary, reads_line2 ? &*m.secondary : nullptr};
    try {
        for (std::size_t index = 0; index < 2; ++index) {
            if (read_back[index] == nullptr) {
                continue;
            }
            const project::Rows& rows = read_back[index]->data.data_lines;
            if (std::optional<project::RowColumns> columns = project::row_columns(rows)) {
                staged->rows[index] = std::move(*columns);
                continue;
            }
            const std::string text(rows.text());
            std::optional<StagedData> data =
                read_data_file(QString::fromStdString(path), true, false, std::nullopt, &text);
            if (!data) {
                main.plotoff = false;
                return std::nullopt;
            }
            staged->rows[index] = std::move(*data);
        }
    } catch (const project::ProjectError& e) {
        log::projectui().error("Could not read the rows of " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
        return std::nullopt;
    } catch (const std::exception& e) {
        log::projectui().error("Could not read the rows of " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
        return std::nullopt;
    }
    return staged;
}

std::optional<ProjectController::StagedProject> ProjectController::load_project_file(
    const std::string& path) {
    try {
        StagedProject staged;
        staged.model = project::load_project_model(path);
        staged.format = std::string(project::detect_project_format(path));
        return staged;
    } catch (const std::exception& e) {
        log::projectui().error("Could not load project model from " + path + ": " + e.what());
        return std::nullopt;
    }
}

std::optional<ProjectOpenState> ProjectController::_load_project_from_current_file(StagedProject staged) {
    const std::string path = main.dsets[static_cast<std::size_t>(main.c_line)].filename;
    main.projname = path;
    bool done = false;
    const ScopeExit name_back([this, &done] {
        if (!done) {
            main.projname.clear();
        }
    });
    const auto fail = [this](const char* message) {
        main.timed_text(QString::fromLatin1(message));
        main.plotoff = false;
    };
    try {
        main.ui->fnChoose->setCurrentIndex(0);
        const ProjectOpenState state = apply_project(std::move(staged));
        done = true;
        return state;
    } catch (const project::ProjectError& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Project data could not be read");
    } catch (const std::exception& e) {
        log::projectui().error("Could not open project file " + path + ": " + e.what());
        fail("File failed to open - Wrong file type or corrupt data");
    }
    return std::nullopt;
}

std::optional<ProjectOpenState> ProjectController::open_project() {
    std::optional<StagedProject> staged = load_project_file(main.projname);
    if (!staged) {
        return std::nullopt;
    }
    return apply_project(std::move(*staged));
}

ProjectOpenState ProjectController::apply_project(StagedProject staged) {
    release_per_line_copies();
    forget_formula_labels();
    const project::ProjectModel& model = staged.model;
    main.project_storage_format = staged.format;
    const project::ProjectMetadata& m = model.metadata;
    ProjectOpenState state{.fitted = static_cast<int>(m.fitted),
                           .calc = static_cast<int>(m.calc),
                           .twoline = m.twoline,
                           .trial = m.trial,
                           .xerr_enabled = m.xerr_enabled};
    main.derivAxisLabel = m.deriv_axis_label;
    main.unwtdLabel = m.unwtd_label;
    main.exlineLabel = m.exline_label;
    main.dlabel = m.dlabel;
    main.exlineLabel2 = m.exline_label2;
    main.scale_to_fit(m.scalefit);
    if (m.marker_scale) {
        main.marker_scale = *m.marker_scale;
    }
    if (m.minor_line_weight) {
        main.minor_line_weight = static_cast<int>(*m.minor_line_weight);
    }
    main.plot_state = model.display;
    main._sync_linesize_from_plot_state(&main.plot_state);
    if (main.plot_state.legend_visible) {
        main.legendck->setChecked(*main.plot_state.legend_visible);
    }
    main.plot_state.unweighted_line.label = main.unwtdLabel;
    main.plot_state.excluded_line.label = main.exlineLabel;
    main.plot_state.excluded_line2.label = main.exlineLabel2;

    const project::DatasetModel* lines[] = {&model.primary, model.secondary ? &*model.secondary : nullptr};
    // The per-line files are written while the lines are set up; a failed
    // write fails the open.
    std::vector<std::future<void>> writes;
    const auto finished = [&writes]() {
        for (std::future<void>& written : writes) {
            written.get();
        }
    };
    for (int index = 0; index < 2; ++index) {
        if (lines[index] == nullptr) {
            continue;
        }
        _apply_project_dataset_model(index, *lines[index]);
        if (index == 1 && state.trial) {
            main.c_line = 0;
            if (state.fitted == 0) {
                state.fitted = 2;
            }
            finished();
            return state;
        }
        writes.push_back(_write_project_dataset_tempfile(
            index, *lines[index], std::move(staged.rows[static_cast<std::size_t>(index)])));
    }
    main.c_line = 0;
    finished();
    return state;
}

void ProjectController::_apply_project_dataset_model(int dataset_index,
                                                     const project::DatasetModel& dataset) {
    const project::FitModel& fit = dataset.fit;
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    // 1.
    // A formula stored under a name of its own is chosen by its formula:
    // the name alone is no model.
    const std::string formula =
        MainWindow::_custom_function_for_record(fit.function_name, fit.custom_function);
    const bool labelled = !formula.empty() && !MainWindow::_is_builtin_function_label(fit.function_name) &&
                          num::trim(fit.function_name) != formula;
    formula_labels_[static_cast<std::size_t>(dataset_index)] =
        labelled ? std::optional(FormulaLabel{fit.function_name, formula}) : std::nullopt;
    FitRecord record;
    record.function_name = labelled ? formula : fit.function_name;
    record.custom_function = fit.custom_function;
    record.letters = fit.letters;
    record.low_limit = index_of(fit.low_limit);
    record.high_limit = index_of(fit.high_limit);
    record.coefficients = fit.coefficients ? std::optional(numbers_of(*fit.coefficients)) : std::nullopt;
    record.absolute_sigma = fit.absolute_sigma;
    record.fit_type = fit.fit_type.value_or(0);
    // 2: the formula box, its signals blocked on every exit.
    {
        if (main.fnblk) {
            main.fnblk->reblock();
        }
        const ScopeExit unblock([this] {
            if (main.fnblk) {
                main.fnblk->unblock();
            }
        });
        main.customfn = main._custom_function_for_ui(&record);
        main.ui->fnBox->setText(QString::fromStdString(main.customfn));
    }
    // 3.
    {
        const int kept = main.c_line;
        const ScopeExit line_back([this, kept] { main.c_line = kept; });
        main.c_line = dataset_index;
        main.set_function(record.function_name);
    }
    // 4, 5.
    main.letters = fit.letters;
    std::optional<Array> fitted_parameters;
    if (!fit.letters.empty()) {
        line.nparams = static_cast<std::int64_t>(fit.letters.size());
        if (fit.fitted_parameters) {
            fitted_parameters = doubles_of(*fit.fitted_parameters);
        } else if (fit.coefficients) {
            fitted_parameters = doubles_of(*fit.coefficients);
        }
    } else {
        line.nparams = 0;
    }
    // 6.
    if (dataset_index == 0 && record.low_limit && record.high_limit) {
        main.lowlim_n = static_cast<int>(std::clamp<std::int64_t>(*record.low_limit, INT32_MIN, INT32_MAX));
        main.highlim_n = static_cast<int>(std::clamp<std::int64_t>(*record.high_limit, INT32_MIN, INT32_MAX));
    }
    // 7-11.
    line.coeffs = record.coefficients.value_or(std::vector<Number>{});
    line.left_margin = MainWindow::_safe_extension_factor(fit.left_margin, main.lmargin);
    line.right_margin = MainWindow::_safe_extension_factor(fit.right_margin, main.rmargin);
    line.scalefit = fit.scalefit;
    line.xerr_enabled = line.xweights.has_value() || fit.fit_type.value_or(0) == FIT_TYPE_ODR;
    line.errs_bounds[ERRS_X_WEIGHTS] = fit.x_weighted;
    line.errs_bounds[ERRS_Y_WEIGHTS] = fit.y_weighted;
    // 12, 13.
    record.fitted_parameters = fitted_parameters;
    record.coefficients = line.coeffs;
    record.custom_function = main._custom_function_for_record(record.function_name, fit.custom_function);
    line.fit_record = record;
    main._restore_fit_controls(&line.fit_record);
    // 14, 15.
    line.bounds = ParamBounds{fit.lower_bounds, fit.upper_bounds};
    line.vlines = dataset.show_vlines;
    line.errs_bounds[ERRS_SHOW_UNWEIGHTED] = dataset.show_fit_errors;
    line.errs_bounds[ERRS_ERROR_BARS] = dataset.show_error_bars;
    line.errs_bounds[ERRS_PREDICTION] = dataset.show_prediction_bands;
    line.errs_bounds[ERRS_FUNCTIONAL] = dataset.show_functional_bands;
    line.fitted_flag = dataset.fitted_flag;
    // 16.
    {
        main.checkflag = true;
        const ScopeExit checks_back([this] { main.checkflag = false; });
        main.ui->errorck->setChecked(dataset.show_error_bars);
        main.ui->predck->setChecked(dataset.show_prediction_bands);
        main.ui->funck->setChecked(dataset.show_functional_bands);
    }
    // 17.
    _restore_project_excluded_data(dataset_index, dataset);
}

void ProjectController::_restore_project_excluded_data(int dataset_index,
                                                       const project::DatasetModel& dataset) {
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    line.exx.reset();
    line.exy.reset();
    line.exyweights.reset();
    line.exxweights.reset();
    if (dataset.data.excluded_lines.empty()) {
        return;
    }
    Array xs, ys, sy, sx;
    bool any_sy = false;
    bool any_sx = false;
    for (const std::string_view row : dataset.data.excluded_lines) {
        const std::vector<double> v = leading_numbers(row);
        if (v.size() < 2) {
            continue;
        }
        xs.push_back(v[0]);
        ys.push_back(v[1]);
        // Rows of uneven length: the missing values are NaN, so the arrays
        // stay parallel.
        sy.push_back(v.size() > 2 ? v[2] : std::nan(""));
        sx.push_back(v.size() == 4 ? v[3] : std::nan(""));
        any_sy = any_sy || v.size() > 2;
        any_sx = any_sx || v.size() == 4;
    }
    line.exx = xs;
    line.exy = ys;
    if (any_sy) {
        line.exyweights = std::move(sy);
    }
    if (any_sx) {
        line.exxweights = std::move(sx);
    }
    const bool second = dataset.second_dataset;
    std::optional<plot::LineRecord>& artist = second ? main.exline2 : main.exline;
    if (!artist) {
        const plot::LineRecord& source = main._excluded_source_line(dataset_index);
        plot::LineRecord l(*line.exx, *line.exy);
        l.set_color("k");
        l.set_linestyle("");
        l.set_fillstyle("none");
        l.set_marker(main._excluded_marker_for_dataset(dataset_index));
        l.set_markersize(source.markersize());
        l.set_linewidth(source.linewidth());
        l.set_markerfacecolor("none");
        l.set_markeredgecolor("k");
        l.set_label(second ? main.exlineLabel2 : main.exlineLabel);
        artist = std::move(l);
    } else {
        artist->set_data(*line.exx, *line.exy);
    }
    main._apply_excluded_line_appearance(*artist, dataset_index);
}

void ProjectController::set_project(int fitted, int calc, bool twoline, bool trial, bool xerrchk) {
    main.plotoff = true;
    const ScopeExit drawing_back([this] { main.plotoff = false; });
    main.ui->xweightck->setChecked(
        xerrchk && main.dsets[static_cast<std::size_t>(main.c_line)].errs_bounds[ERRS_X_WEIGHTS]);
    if (twoline) {
        main.swap_lines(false);
        if (fitted == 1) {
            main.run_fit(true);
            if (calc == 1 || calc == 2) {
                main.plot_int(calc == 1);
            }
        }
        // A line without points (a function line) is not fitted before its
        // mode is set up: the fit below draws it.
        main.swap_lines(false, std::nullopt, main.dsets[1].x.has_value());
        if (trial) {
            main.ui->trialButton->setChecked(true);
            main.weight_checked();
        }
        main.run_fit(true);
        // The stored range of Line 1 is shown only where it indexes its points.
        const FitRecord& record = main.dsets[0].fit_record;
        const std::size_t n = main.dsets[0].x ? main.dsets[0].x->size() : 0;
        if (record.low_limit && record.high_limit) {
            if (*record.low_limit >= 0 && *record.low_limit < *record.high_limit &&
                static_cast<std::uint64_t>(*record.high_limit) <= n) {
                main._restore_saved_limit_display_for_dataset(0);
            } else {
                main.timed_text(QStringLiteral("Limits not valid - you may need to reset"));
            }
        }
    } else {
        main.run_fit(true);
        if (calc == 1 || calc == 2) {
            main.plot_int(calc == 1);
        }
        const QSignalBlocker block(main.ui->limck);
        main.ui->limck->setChecked(main.dsets[static_cast<std::size_t>(main.c_line)].vlines);
    }
    main.plotoff = false;
    main.replot(true);
}

// ---- per-line data files ------------------------------------------------------------

QString ProjectController::per_line_file_name(int dataset_index) const {
    const QString stem = QFileInfo(without_extension(QString::fromStdString(main.projname))).fileName();
    return main.private_data_folder() + QLatin1Char('/') + stem +
           (dataset_index == 0 ? QStringLiteral(".pxt") : QStringLiteral("-2.pxt"));
}

std::future<void> ProjectController::_write_project_dataset_tempfile(int dataset_index,
                                                                     const project::DatasetModel& dataset,
                                                                     std::optional<LineRows> rows) {
    const QString path = per_line_file_name(dataset_index);
    FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    line.filename = path.toStdString();
    line.source_is_pravix_text = true;
    main.pxtlist << path;
    if (rows) {
        per_line_reads_.insert_or_assign(path, std::move(*rows));
    }
    // The store's text is the file's: every row followed by a line feed.
    const std::string_view bytes = dataset.data.data_lines.text();
    return std::async(std::launch::async, [path, bytes] { write_rows_file(path, bytes); });
}

void ProjectController::write_rows_file(const QString& path, std::string_view bytes) {
    // A scratch copy in the private folder: a few large writes, no sync.
    QFile out(path);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    constexpr std::size_t kBlock = std::size_t{64} << 20;
    for (std::size_t at = 0; ok && at < bytes.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, bytes.size() - at);
        ok = out.write(bytes.data() + at, static_cast<qint64>(n)) == static_cast<qint64>(n);
    }
    if (!ok || !out.flush()) {
        throw OSError("Could not write " + path.toStdString() + ": " + out.errorString().toStdString());
    }
}

bool ProjectController::_dataset_uses_internal_text_format(int dataset_index) const {
    const FitData& line = main.dsets[static_cast<std::size_t>(dataset_index)];
    if (line.source_is_pravix_text || line.trial) {
        return true;
    }
    return QString::fromStdString(line.filename).toLower().endsWith(QStringLiteral(".pxt"));
}

}  // namespace pravix
