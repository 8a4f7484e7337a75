#pragma once
// SplineWindow: tunes the smoothing factor of a smoothing-spline fit of the
// current line on a logarithmic slider, refitting every 700 ms while it is
// open. Built with `opening` true it fits once with the stored factor and
// closes itself. Every close stores the line's fit record.
//
// The window reads what it needs once, at construction (SplineSetup), and
// writes back through a SplineHost, which the main window implements.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/model/fit_records.hpp"
#include "core/model/types.hpp"
#include "dialogs/spline/spline_run.hpp"

class QCheckBox;
class QCloseEvent;
class QLineEdit;
class QSlider;
class QTimer;

namespace pravix {

// The current line and the fit controls, as the window reads them.
struct SplineSetup {
    XYData range;                 // the points lowlim .. highlim - 1
    std::size_t line_points = 0;  // active points of the whole line
    std::int64_t lowlim = 0;
    std::int64_t highlim = 0;
    std::vector<Number> coeffs;  // the line's start values
    QString preset_name;         // "Linear" .. "Quintic"
    int preset_index = 2;        // degree - 1
    std::string info;            // "spline(x)"
    std::vector<std::string> letters;
    bool custom_function = false;  // a custom formula is applied
};

// What one finished run shows.
struct SplineShown {
    const Array& smoothx;
    const Array& smoothy;
    const Array& resid_x;
    const Array& resid_y;
    QString report;
};

// Where the window writes: the current line and the main window's panes.
class SplineHost {
public:
    virtual ~SplineHost() = default;
    virtual void set_coeffs(const std::vector<Number>& coeffs) = 0;
    virtual void timed_text(const QString& text) = 0;    // cleared after 5 s
    virtual void show_message(const QString& text) = 0;  // stays
    // The fit curve, residuals and results pane of the current line, its
    // fitted flag, then both redraws.
    virtual void show_spline(const SplineShown& shown) = 0;
    virtual std::int64_t fit_type() const = 0;
    virtual void store_record(FitRecord record) = 0;
};

class SplineWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr double DEFAULT_SMOOTHING_FACTOR = dialogs::DEFAULT_SMOOTHING_FACTOR;

    SplineWindow(SplineSetup setup, SplineHost& host, bool opening, int px, QWidget* parent = nullptr);

    // The usable factor; an unusable one is replaced on the line by the
    // default (and reported unless `opening`).
    double _coerce_smoothing_factor(const std::vector<Number>& coeffs);
    void lowval();
    void errstr(const std::string& err);
    void accept_values();
    // One run: fit, show, restart the timer when it took under 5 s.
    void fit_spline();

    // Escape closes the window as Ok and the title bar do.
    void reject() override;

    // Seconds on a monotonic clock; tests replace it.
    void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

    double outval = 1.0;
    bool opening = false;
    QString fitname;
    std::int64_t lowlim = 0;
    std::int64_t highlim = 0;
    XYData _xydata;
    QTimer* timer = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* val = nullptr;
    QCheckBox* tickbox = nullptr;

    // The line's start values as the window last wrote or read them.
    const std::vector<Number>& coeffs() const { return coeffs_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void show_slow_run();

    SplineHost& host_;
    SplineSetup setup_;
    std::vector<Number> coeffs_;
    std::function<double()> clock_;
    bool built_ = false;
};

}  // namespace pravix
