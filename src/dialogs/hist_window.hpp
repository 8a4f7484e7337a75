#pragma once
// HistWindow: the non-modal window with the histogram of a fit's residuals.
// The main window makes one, keeps it for its whole life, and redraws, shows
// and hides it.

#include <QDialog>

#include "core/model/types.hpp"
#include "dialogs/hist_bins.hpp"

class QCloseEvent;
class QDialogButtonBox;
class QGridLayout;
class QPushButton;
class QVBoxLayout;

namespace pravix {

namespace plot {
class GraphCanvas;
}

class HistWindow : public QDialog {
    Q_OBJECT
public:
    HistWindow(QWidget* parent, int px);

    // Clears and redraws the graph from the residuals; non-finite values
    // are left out. Does not show the window.
    void plot_hist(const Array& ydata, int px);
    void closeDialog();

    QGridLayout* gridLayout = nullptr;
    QVBoxLayout* mpl3a = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* close_button = nullptr;
    plot::GraphCanvas* canvas = nullptr;

    // What the last plot_hist drew (no bins for no finite values).
    const dialogs::HistBins& bins() const { return bins_; }

Q_SIGNALS:
    void dialogClosed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    dialogs::HistBins bins_;
};

}  // namespace pravix
