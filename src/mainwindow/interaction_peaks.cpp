// Peak picking: clicks on the graph become the start heights and positions
// of a multi-peak function; the fit runs after the last peak.

#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "core/text/number_text.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

double six_decimals(double v) {
    return std::round(v * 1e6) / 1e6;
}

QString row_text(const std::pair<double, double>& row) {
    return QStringLiteral("[") + QString::fromStdString(num::repr(row.first)) + QStringLiteral(" ") +
           QString::fromStdString(num::repr(row.second)) + QStringLiteral("]");
}

}  // namespace

void MainWindow::pick_peaks() {
    gauss = 2;
    const auto [xmin, xmax] = canvas1->xlim();
    const auto [ymin, ymax] = canvas1->ylim();
    xcross.set_horizontal((ymax - std::abs(ymin)) / 2);
    ycross.set_vertical((xmax - std::abs(xmin)) / 2);
    pick_cursor(1, true);
}

void MainWindow::get_gauss() {
    std::vector<std::pair<double, double>> rows;
    for (std::size_t k = peakpos.size(); k-- > 0;) {
        if (peakpos[k]) {
            rows.emplace_back(six_decimals(peakpos[k]->first), six_decimals(peakpos[k]->second));
        }
    }
    if (rows.empty()) {
        return;  // only a press stores a position and then calls here
    }
    if (rows.size() > 1) {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    FitData& ds = dsets[static_cast<std::size_t>(c_line)];
    const int L = static_cast<int>(rows.size());
    const int P = peak_slots_for(ds.coeffs.size());
    std::vector<Number> c = ds.coeffs;
    const auto put = [&c](std::size_t i, double v) {
        if (i < c.size()) {
            c[i] = v;
        }
    };
    if (L == 1) {
        ui->textEdit_2->setText(QStringLiteral("You have selected:"));
        ui->textEdit_2->append(QStringLiteral("Peak 1 at ") + row_text(rows[0]));
        put(0, rows[0].second);
        put(2, rows[0].first);
    } else {
        ui->textEdit_2->append(QStringLiteral("Peak ") + QString::fromStdString(num::repr(std::int64_t{L})) +
                               QStringLiteral(" at ") + row_text(rows.back()));
        for (int i = 0; i < std::min(P, L); ++i) {
            put(static_cast<std::size_t>(3 * i), rows[static_cast<std::size_t>(i)].second);
            put(static_cast<std::size_t>(3 * i + 2), rows[static_cast<std::size_t>(i)].first);
        }
    }
    ds.coeffs = std::move(c);
    // Ten slots hold at most ten picks; a function without peaks ends the
    // picking at once instead of waiting for picks it cannot use.
    const int wanted = std::min(P, static_cast<int>(peakpos.size()));
    if (wanted <= 0 || L >= wanted) {
        if (wanted > 0) {
            run_fit(false);
        }
        gauss = 1;
        pick_cursor(0, true);
    }
}

void MainWindow::reset_gauss(bool zero) {
    if (zero) {
        gauss = 0;
    } else if (gauss == 2) {
        gauss = 1;
    }
    peakpos = {};
    sub_lines.clear();
}

}  // namespace pravix
