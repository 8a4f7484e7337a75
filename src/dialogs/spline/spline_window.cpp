/*
 * Each timer tick runs fit_spline, which turns the slider position into a factor, writes it to
 * coeffs_ and the host, fits, shows the result and starts the timer again. coeffs_ ties the parts
 * together: the constructor repairs it, a run outside opening mode overwrites it, and closeEvent
 * puts it into the stored record. Ok, Escape, a rejected fit and a slow run leave through close().
 * Until built_ is true, fit_spline and closeEvent do nothing.
 */
#include "dialogs/spline/spline_window.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/errors.hpp"

namespace pravix {

namespace {

constexpr std::size_t kLargeDataSet = 1000;
constexpr double kRunBudgetSeconds = 5.0;

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

SplineWindow::SplineWindow(SplineSetup setup, SplineHost& host, bool opening_, int px, QWidget* parent)
    : QDialog(parent), host_(host), setup_(std::move(setup)), clock_(steady_seconds) {
    setObjectName(QStringLiteral("splineWindow"));
    setWindowTitle(QStringLiteral("Spline Smoothing Factor"));
    outval = 1.0;
    // Set before the factor is checked, because _coerce_smoothing_factor reads it to decide
    // whether a repair is reported.
    opening = opening_;
    coeffs_ = setup_.coeffs;
    const double initial = _coerce_smoothing_factor(coeffs_);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(std::max(1, px));
    setFont(font);
    if (setup_.custom_function) {
        // Never opened for a custom formula; this half-built window stores
        // nothing when it closes.
        close();
        return;
    }

    fitname = setup_.preset_name;
    lowlim = setup_.lowlim;
    highlim = setup_.highlim;
    _xydata = setup_.range;

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    timer = new QTimer(this);
    timer->setInterval(700);
    connect(timer, &QTimer::timeout, this, guard("spline timer", [this] { fit_spline(); }));
    connect(buttons, &QDialogButtonBox::accepted, this, guard("spline ok", [this] { accept_values(); }));

    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setMinimumWidth(10 * px);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setPageStep(10);
    // The range goes in before the value: a new QSlider covers 0 to 99 and would clamp the
    // starting position to that.
    slider->setMinimum(-600);
    slider->setMaximum(600);
    slider->setValue(dialogs::slider_from_factor(initial));

    auto* label = new QLabel(QStringLiteral("Smoothing factor"), this);
    label->setFixedWidth(11 * px);
    val = new QLineEdit(this);
    val->setObjectName(QStringLiteral("val"));
    connect(slider, &QSlider::valueChanged, this,
            guard("spline slider", [this](int v) { val->setText(QString::number(v)); }));

    auto* row1 = new QHBoxLayout;
    row1->addWidget(label);
    row1->addWidget(slider);
    row1->addWidget(val);
    val->setFixedWidth(3 * px);
    // The slider got its value before valueChanged was connected, so the first text is written by
    // hand.
    val->setText(QString::number(slider->value()));
    val->setReadOnly(true);

    tickbox = new QCheckBox(this);
    tickbox->setObjectName(QStringLiteral("tickbox"));
    connect(tickbox, &QCheckBox::clicked, this, guard("spline low values", [this] { lowval(); }));
    auto* low_label = new QLabel(QStringLiteral("Allow low smoothing values"), this);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(low_label);
    row2->addWidget(tickbox);

    // Counts the whole line, not the fitted range: 1000 points are still small, 1001 are large. An
    // opening run never counts as large, so no message holds it up at the start.
    const bool large = setup_.line_points > kLargeDataSet && !opening;
    auto* layout = new QVBoxLayout;
    layout->addLayout(row1);
    layout->addSpacing(5);
    if (large) {
        layout->addLayout(row2);
    } else {
        low_label->hide();
        tickbox->hide();
    }
    layout->addWidget(buttons);
    setLayout(layout);
    built_ = true;

    if (large) {
        // 300 lies above the later minimum of 100, so raising the minimum does not move the slider
        // from there. The timer starts after the message has returned, so it triggers no fit
        // before that.
        slider->setValue(300);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pravix"), QStringLiteral("Large Data Set"),
                        QMessageBox::Ok, this);
        box.setInformativeText(
            QStringLiteral("This is a large data set. Spline fit may be slow for low "
                           "smoothing factors so approach optimum value from above"));
        prompter().ask(box);
        slider->setMinimum(100);
    }
    timer->start();
}

// The constructor passes coeffs_ itself, so the factor is read out before coeffs_ is overwritten.
// An empty list, or a first value that is NaN, infinite, 0 or negative, leaves the default as the
// single value; a usable list such as {2.0, 5.0} stays whole and returns 2.0.
double SplineWindow::_coerce_smoothing_factor(const std::vector<Number>& coeffs) {
    double factor = coeffs.empty() ? DEFAULT_SMOOTHING_FACTOR : to_double(coeffs.front());
    bool repaired = coeffs.empty();
    if (!std::isfinite(factor) || factor <= 0.0) {
        factor = DEFAULT_SMOOTHING_FACTOR;
        repaired = true;
    }
    if (repaired) {
        coeffs_ = {factor};
        host_.set_coeffs(coeffs_);
        if (!opening) {
            host_.timed_text(QStringLiteral("Invalid spline smoothing factor reset to default"));
        }
    }
    return factor;
}

void SplineWindow::lowval() {
    const QSignalBlocker block(slider);
    slider->setMinimum(tickbox->isChecked() ? -600 : 100);
}

void SplineWindow::errstr(const std::string& err) {
    host_.show_message(dialogs::spline_error_message(err));
    accept_values();
}

void SplineWindow::accept_values() {
    close();
}

void SplineWindow::reject() {
    close();
}

// The event is not passed on to QDialog, whose handler calls reject(), which here would call
// close() again. A close event left alone counts as accepted, so the window still closes.
void SplineWindow::closeEvent(QCloseEvent* /*event*/) {
    if (!built_) {
        return;
    }
    guarded("spline close", [this] {
        timer->stop();
        FitRecord record;
        record.function_name = fitname.toStdString();
        record.letters = setup_.letters;
        record.fitted_parameters = std::nullopt;
        record.low_limit = lowlim;
        record.high_limit = highlim;
        record.coefficients = coeffs_;
        record.absolute_sigma = false;
        record.fit_type = host_.fit_type();
        host_.store_record(std::move(record));
    });
}

void SplineWindow::show_slow_run() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pravix"), QStringLiteral("Large Data Set"),
                    QMessageBox::Ok, this);
    box.setInformativeText(
        QStringLiteral("Smoothing factor too low\nfor this data set\nCalculation timed out"));
    prompter().ask(box);
}

void SplineWindow::fit_spline() {
    if (!built_) {
        return;
    }
    // Stopped for the length of the run, so the 700 ms count from the end of one fit to the start
    // of the next. An early return leaves it stopped.
    timer->stop();
    QSignalBlocker timerblk(timer);
    const double t0 = clock_();

    // An opening run leaves coeffs_ alone and fits with the stored factor, not with one read back
    // from whole slider steps.
    if (!opening) {
        outval = dialogs::factor_from_slider(slider->value());
        coeffs_ = {outval};
        host_.set_coeffs(coeffs_);
    }
    const int degree = setup_.preset_index + 1;
    const Array& x = _xydata.x;
    const Array& y = _xydata.y;
    // No points in the range: the data error path, before any min or max.
    if (x.empty() || y.size() != x.size()) {
        errstr("no points in the fit range");
        return;
    }
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const Array smoothx =
        dialogs::linspace(*lo, *hi, dialogs::spline_grid_points(setup_.line_points, x.size()));

    const double factor = coeffs_.empty() ? DEFAULT_SMOOTHING_FACTOR : to_double(coeffs_.front());
    dialogs::SplineValues values;
    try {
        values = dialogs::run_spl(x, y, smoothx, factor, degree);
    } catch (const ValueError& e) {
        errstr(e.what());
        return;
    }

    const double r2 = dialogs::r_squared(y, values.ssr);
    Array resid(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        resid[i] = y[i] - values.at_data[i];
    }
    // SplineShown holds references to arrays local to this run, so the host must copy what it
    // keeps beyond the call.
    host_.show_spline(SplineShown{smoothx, values.at_grid, x, resid,
                                  dialogs::spline_report(setup_.info, setup_.preset_name, r2)});

    // The time is checked after the fit, so the budget ends the refitting but does not interrupt a
    // run. Exactly 5 s counts as slow, and the curve has been handed to the host by then.
    if (clock_() < t0 + kRunBudgetSeconds) {
        timer->start();
        timerblk.unblock();
    } else {
        show_slow_run();
        close();
    }
    // Ends the opening mode after one fit; the close also stops the timer just restarted above.
    if (opening) {
        close();
    }
}

}  // namespace pravix
