// Lines, views and data points. The handlers are wired; most bodies stand
// in until the line and view code lands.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include <cmath>

#include "../forms/ui_mainwindow.h"
#include "app/settings.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

double MainWindow::_safe_extension_factor(const QVariant& value, double fallback) {
    auto v = settings::to_float(value);
    if (!v) {
        // The settings reader refuses non-finite numbers; positive infinity
        // is a usable factor (no extension on that side).
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok && std::isinf(d)) {
            v = d;
        }
    }
    return v && *v > 0.0 ? *v : fallback;
}

}  // namespace pravix
