#pragma once
// The main window as the spline window's source and host, and the body of
// the spline fit launcher: a shown window for the fit button, one direct
// run with the stored factor for every other refit.

#include "dialogs/spline/spline_window.hpp"

namespace pravix {

class MainWindow;

// The current line's fit range and the fit controls.
SplineSetup spline_setup(const MainWindow& w);

// Writes a run into the current line, its panes and both graphs.
class MainWindowSplineHost : public SplineHost {
public:
    explicit MainWindowSplineHost(MainWindow& w) : w_(w) {}
    void set_coeffs(const std::vector<Number>& coeffs) override;
    void timed_text(const QString& text) override;
    void show_message(const QString& text) override;
    void show_spline(const SplineShown& shown) override;
    std::int64_t fit_type() const override;
    void store_record(FitRecord record) override;

private:
    MainWindow& w_;
};

// The residual graph for the next draw: the residual line when `fitted`, in
// the automatic range with its margin so no end marker meets the frame.
void set_residual_axes(MainWindow& w, bool fitted);

// Shows the window (show_dialog and not opening) or runs it once unseen;
// either way the close stores the line's fit record.
void launch_spline_window(MainWindow& w, bool opening, bool show_dialog);

}  // namespace pravix
