// Subtracting the fitted curve of a line from its points, and putting the
// points back.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "core/formula/formula_error.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/formula/validate.hpp"
#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// Replaces the y values of a fitted line by their distance from the fitted curve, and later puts
// the old points back. Subtracting first merges excluded points, then evaluates the recorded
// function, or interpolates the drawn fit, before any y value is touched, so a failure can still
// be undone. The arrays as they were before the subtraction, the line index and a key of the x
// values are kept together as shared state. Restoring uses them only if the key still matches, and
// then clears them, which allows the next subtraction.
bool all_finite(const Array& a) {
    return std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); });
}

// A key of the x values of a line's three point sets that does not depend
// on their order or on which set holds a point: deleting, excluding and
// restoring keep it, new data change it.
std::pair<std::uint64_t, std::uint64_t> x_key(const FitData& d) {
    // The unsigned sum wraps around and does not depend on order, so moving a point between the
    // sets leaves the key as it was. Each value is mixed first, because plain sums of nearby
    // numbers would often agree: 1 and 4 add up to the same as 2 and 3.
    std::uint64_t count = 0;
    std::uint64_t sum = 0;
    for (const OptArray* a : {&d.x, &d.exx, &d.delx}) {
        if (!*a) {
            continue;
        }
        for (const double v : **a) {
            // Negative zero equals zero but has other bits; both are hashed as positive zero.
            std::uint64_t h = std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v);
            // splitmix64 finaliser
            h ^= h >> 30;
            h *= 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 27;
            h *= 0x94d049bb133111ebULL;
            h ^= h >> 31;
            sum += h;
            ++count;
        }
    }
    return {count, sum};
}

// Fits recorded under these names have no parametric function here and are subtracted by
// interpolating the drawn curve.
const char* const kSplineNames[] = {"Linear", "Quadratic", "Cubic", "Quartic", "Quintic"};

}  // namespace

void MainWindow::baseline_subtract() {
    const int k = c_line == 1 ? 1 : 0;
    FitData& ds = dsets[static_cast<std::size_t>(k)];
    if (ds.trial || !ds.x || !ds.y || !ds.fit_record.fitted_parameters) {
        return;
    }
    // Only one subtraction is kept at a time, for both lines together. A second one would
    // overwrite the snapshot and the original points could not be restored.
    if (baseline_ydata) {
        timed_text(QStringLiteral("Restore data before subtracting another fit"));
        return;
    }
    // The record is copied because the merge below may refit the line and change it; the curve to
    // subtract is the one that was fitted before the merge.
    const FitRecord r = ds.fit_record;
    const points::ArraySnapshot rollback = _dataset_array_snapshot(k);
    const bool had_exclusions = ds.exx.has_value();
    // What the merge and its refit change, so that a failure can undo it.
    QTextEdit* pane = k == 1 ? ui->textEdit_3 : ui->textEdit;
    plot::LineRecord& fit_line = k == 1 ? fitline2 : fitline;
    std::optional<plot::LineRecord>& ex_line = k == 1 ? exline2 : exline;
    struct Shown {
        bool fitted;
        plot::LineRecord fit, resid;
        std::optional<plot::LineRecord> ex, comp, pl, pu, fl, fu;
        int low, high;
        QString report;
    };
    // The values follow the member order of the struct. The report is kept as HTML so that its
    // formatting returns as well.
    const Shown before{ds.fitted_flag, fit_line, residline, ex_line,  compline,  pbandl,
                       pbandu,         fbandl,   fbandu,    lowlim_n, highlim_n, pane->toHtml()};
    Array model;
    try {
        if (had_exclusions) {
            recombine_data(true);
        }
        // The x values are read after the merge, so the model also has a value for each point that
        // had been excluded.
        const Array xdata = dsets[static_cast<std::size_t>(k)].x.value_or(Array{});
        model = _baseline_model_values(k, r, xdata);
    } catch (const std::exception& e) {
        // Without exclusions nothing was changed before the error, so only the message is needed.
        if (had_exclusions) {
            _restore_dataset_array_snapshot(k, rollback);
            FitData& back = dsets[static_cast<std::size_t>(k)];
            back.fit_record = r;
            back.fitted_flag = before.fitted;
            fit_line = before.fit;
            residline = before.resid;
            compline = before.comp;
            pbandl = before.pl;
            pbandu = before.pu;
            fbandl = before.fl;
            fbandu = before.fu;
            {
                // Refilling the pane must not look like an edit to whatever listens to it.
                const QSignalBlocker block(pane);
                pane->setHtml(before.report);
            }
            // The excluded points are drawn again from the restored arrays.
            ex_line = before.ex;
            if (back.exx) {
                _update_excluded_line(k);
            }
            lowlim_n = before.low;
            highlim_n = before.high;
            _restore_limit_display_for_dataset(k);
            plotoff = false;
            replot(true);
        }
        log::app().error(std::string("Background subtraction failed: ") + e.what());
        timed_text(QStringLiteral("Subtract fit failed - ") + QString::fromUtf8(e.what()));
        return;
    }
    // This snapshot is taken after the merge, unlike the rollback above. Restoring it therefore
    // brings back the unsubtracted y values with the formerly excluded points still merged in.
    baseline_snapshot = _dataset_array_snapshot(k);
    baseline_ydata = baseline_snapshot->y;
    baseline_line_index = k;
    {
        // The guard covers just the removal of the fit, so the graph is drawn once, by the replot
        // at the end, and not in a half-changed state.
        const PlotOff off(*this);
        remove_fit();
    }
    plotoff = false;
    FitData& line = dsets[static_cast<std::size_t>(k)];
    {
        // nofit stays set while the points change and is cleared on leaving the block, even by an
        // exception.
        nofit = true;
        const ScopeExit nofit_back([this] { nofit = false; });
        Array& y = *line.y;
        // The loop stops at the shorter array, so a length mismatch leaves the surplus points
        // unchanged.
        for (std::size_t i = 0; i < y.size() && i < model.size(); ++i) {
            y[i] -= model[i];
        }
        (k == 1 ? line2 : line1).set_data(*line.x, y);
    }
    // Subtraction changes only y, so the key taken here also fits the x values of the snapshot.
    baseline_xkey = x_key(line);
    if (!projname.empty()) {
        needsave = true;
    }
    replot(true);
}

void MainWindow::remove_subtract(bool replt) {
    if (!baseline_ydata || !baseline_line_index) {
        return;
    }
    // The line comes from the stored index and not from the current line, which may have been
    // switched since.
    const int k = *baseline_line_index == 1 ? 1 : 0;
    FitData& ds = dsets[static_cast<std::size_t>(k)];
    // Points read into the line since the subtraction are not overwritten.
    if (baseline_xkey && x_key(ds) != *baseline_xkey) {
        _clear_baseline_snapshot();
        return;
    }
    if (baseline_snapshot) {
        _restore_dataset_array_snapshot(k, *baseline_snapshot);
    } else {
        ds.y = baseline_ydata;
    }
    _clear_baseline_snapshot();
    if (!projname.empty()) {
        needsave = true;
    }
    // A caller that passes false gets the arrays restored but must redraw the graph itself.
    if (replt) {
        (k == 1 ? line2 : line1).set_data(ds.x.value_or(Array{}), ds.y.value_or(Array{}));
        replot(true);
    }
}

void MainWindow::_clear_baseline_snapshot() {
    baseline_ydata.reset();
    baseline_line_index.reset();
    baseline_snapshot.reset();
    baseline_xkey.reset();
}

// For use when a line gets other data or is dropped; a snapshot that belongs to the other line is
// kept.
void MainWindow::_forget_baseline_for_line(int line_index) {
    if (baseline_line_index && *baseline_line_index == line_index) {
        _clear_baseline_snapshot();
    }
}

points::ArraySnapshot MainWindow::_dataset_array_snapshot(int line_index) const {
    return points::snapshot(dsets[line_index == 1 ? 1 : 0]);
}

void MainWindow::_restore_dataset_array_snapshot(int line_index, const points::ArraySnapshot& snapshot) {
    FitData& ds = dsets[line_index == 0 ? 0 : 1];
    points::restore(ds, snapshot);
    (line_index == 0 ? line1 : line2).set_data(ds.x.value_or(Array{}), ds.y.value_or(Array{}));
}

OptArray MainWindow::_copy_array_or_none(const OptArray& values) {
    return values;
}

// Reads the ratio from the third blank-separated word of a Voigt name, without its parentheses:
// "n=1 Voigt (0.5)" gives 0.5. A name without Voigt, with fewer than three words or with an
// unreadable third word falls back to the current lgratio.
double MainWindow::_voigt_ratio_from_function_name(const std::string& function_name) const {
    if (function_name.find("Voigt") == std::string::npos) {
        return lgratio;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = function_name.find(' ', start);
        pieces.push_back(function_name.substr(start, blank - start));
        if (blank == std::string::npos) {
            break;
        }
        start = blank + 1;
    }
    if (pieces.size() < 3) {
        return lgratio;
    }
    std::string third = pieces[2];
    const auto b = third.find_first_not_of("()");
    const auto e = third.find_last_not_of("()");
    third = b == std::string::npos ? std::string() : third.substr(b, e - b + 1);
    if (const auto v = num::parse_double(third)) {
        return *v;
    }
    return lgratio;
}

// Returns an empty function for a missing name, a spline or a formula that is rejected, which
// sends the caller to interpolation. nparams is written only when a function is found. A custom
// formula goes before the catalogue, since its recorded name need not be a catalogue key.
ModelFunction MainWindow::_function_from_fit_record(const FitRecord& fit_record, std::size_t* nparams) {
    const std::string name = formula::normalize_builtin_function_name(fit_record.function_name);
    if (name.empty() ||
        std::find(std::begin(kSplineNames), std::end(kSplineNames), name) != std::end(kSplineNames)) {
        return {};
    }
    const std::string custom = _custom_function_for_record(name, fit_record.custom_function);
    if (!custom.empty()) {
        const std::vector<std::string> names = formula::get_coeffs_from_expr(custom);
        try {
            const formula::Model m = formula::build_function_model(custom, names).first;
            if (nparams != nullptr) {
                *nparams = names.size();
            }
            return m.function();
        } catch (const formula::FormulaError&) {
            log::app().warning("Rejected unsafe/invalid custom function from project file: '" + custom + "'");
            return {};
        }
    }
    FunctionDefinition d = from_fdef(formula::get_func(name, _voigt_ratio_from_function_name(name)));
    if (nparams != nullptr) {
        *nparams = d.letters.size();
    }
    return d.fn;
}

OptArray MainWindow::_interpolated_fit_values(int line_index, std::span<const double> xdata) const {
    // Uses the fit curve as it is drawn, so the result is only as fine as the curve's own points.
    const plot::LineRecord& f = line_index != 0 ? fitline2 : fitline;
    return points::interpolate_clamped(f.x(), f.y(), xdata);
}

Array MainWindow::_baseline_model_values(int line_index, const FitRecord& fit_record,
                                         std::span<const double> xdata) {
    std::size_t nparams = 0;
    const ModelFunction fn = _function_from_fit_record(fit_record, &nparams);
    const auto& p = fit_record.fitted_parameters;
    // A stored parameter count that does not fit the model is not evaluated.
    if (fn && p && p->size() == nparams) {
        try {
            Array out(xdata.size(), 0.0);
            fn(xdata, *p, out);
            // One infinite or undefined value discards the whole result, as it would spoil the
            // points it is subtracted from.
            if (all_finite(out)) {
                return out;
            }
        } catch (const std::exception& e) {
            log::app().error(std::string("Failed to evaluate fitted function for background subtraction: ") +
                             e.what());
        }
    }
    // Reached when there is no function, the count differs, evaluation threw or a value was not
    // finite. The interpolated curve must pass the same test, otherwise the subtraction is given
    // up.
    if (OptArray v = _interpolated_fit_values(line_index, xdata);
        v && v->size() == xdata.size() && all_finite(*v)) {
        return std::move(*v);
    }
    throw ValueError("Could not evaluate the current fit for subtraction");
}

}  // namespace pravix
