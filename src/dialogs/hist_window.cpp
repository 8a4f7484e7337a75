/*
 * Shows how a fit's residuals are spread: finite values are binned by sturges_histogram and drawn
 * as bars, with a dashed line at zero. The constructor builds an empty canvas above a Close
 * button; plot_hist can then be called repeatedly, since it resets the canvas and bins_ before
 * drawing. A close event emits dialogClosed.
 */
#include "dialogs/hist_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/crash.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/line_record.hpp"
#include "plot/scalar_ticker.hpp"

namespace pravix {

namespace {

QFont tahoma(int px) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(std::max(1, px));
    return f;
}

}  // namespace

HistWindow::HistWindow(QWidget* parent, int px) : QDialog(parent) {
    setWindowTitle(QStringLiteral(" Pravix - Residual Histogram"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    mpl3a = new QVBoxLayout;
    mpl3a->setObjectName(QStringLiteral("mpl3a"));
    gridLayout->addLayout(mpl3a, 0, 0, 1, 1);
    buttonBox = new QDialogButtonBox(this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Close);
    gridLayout->addWidget(buttonBox, 1, 0, 1, 1);
    close_button = buttonBox->button(QDialogButtonBox::Close);
    canvas = new plot::GraphCanvas(80.0, this);
    mpl3a->addWidget(canvas);
    close_button->setFont(tahoma(px));
    connect(buttonBox, &QDialogButtonBox::rejected, this,
            guard("histogram close", [this] { closeDialog(); }));
}

void HistWindow::closeDialog() {
    reject();
}

void HistWindow::closeEvent(QCloseEvent* event) {
    guarded("histogram closeEvent", [&] {
        // Emitted before QDialog handles the event, so directly connected listeners run while the
        // close is still in progress.
        Q_EMIT dialogClosed();
        QDialog::closeEvent(event);
    });
}

void HistWindow::plot_hist(const Array& ydata, int px) {
    close_button->setFont(tahoma(px));

    // Nothing of the previous drawing stays.
    canvas->clear_axes(true);
    canvas->reset_limits();
    canvas->set_ticker(canvas->axis_x(), QSharedPointer<plot::ScalarTicker>::create(-3, 3));
    canvas->set_ticker(canvas->axis_y(), nullptr);
    // Cleared up front so that bins() is empty, not stale, when there is no finite value.
    bins_ = {};

    // sturges_histogram needs finite input: a NaN has no place in its search for minimum and
    // maximum, and an infinity would make the x limits infinite.
    Array yvals;
    yvals.reserve(ydata.size());
    std::copy_if(ydata.begin(), ydata.end(), std::back_inserter(yvals),
                 [](double v) { return std::isfinite(v); });

    // The cast drops the fraction: px 12 gives 9.6, so the text size is 9.
    const double s = static_cast<int>(0.8 * px);
    canvas->set_tick_font_size(s);
    canvas->set_xlabel("$Deviation$", s);
    canvas->set_ylabel("$Frequency$", s);

    plot::LineRecord zero;
    zero.set_vertical(0.0);
    zero.set_color("0.35");
    zero.set_linestyle("--");
    zero.set_linewidth(1.0);
    // Added before the emptiness test, so the zero line is there even without data.
    canvas->add_line(zero);

    if (!yvals.empty()) {
        double maxabs = 0.0;
        for (const double v : yvals) {
            maxabs = std::max(maxabs, std::fabs(v));
        }
        // Residuals of practically zero would leave the axis almost no width, so it runs from -1
        // to 1. Otherwise the limits are symmetric: values from -2 to 5 give -5 to 5.
        if (maxabs <= 1e-12) {
            maxabs = 1.0;
        }
        canvas->set_xlim(-maxabs, maxabs);

        bins_ = dialogs::sturges_histogram(yvals);
        plot::BarRecord bars;
        const std::size_t n = bins_.counts.size();
        bars.left.resize(n);
        bars.width.resize(n);
        bars.height.resize(n);
        double ymax = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            bars.left[i] = bins_.edges[i];
            bars.width[i] = bins_.edges[i + 1] - bins_.edges[i];
            bars.height[i] = static_cast<double>(bins_.counts[i]);
            ymax = i == 0 ? bars.height[i] : std::max(ymax, bars.height[i]);
        }
        bars.edgecolor = "black";
        canvas->add_bars(bars);

        // Room above the tallest bar: a count of 1 puts the top at 1.2, 4 at 4.4 and 10 at 10.8.
        const double headroom = ymax <= 1.0 ? 0.2 : std::max(0.4, 0.08 * ymax);
        canvas->set_ylim(0.0, ymax + headroom);
        canvas->ticker().set_integer_ticks(true);
    }

    canvas->draw();
    // Delivers events already posted to the canvas now, without waiting for the event loop.
    QCoreApplication::sendPostedEvents(canvas);
}

}  // namespace pravix
