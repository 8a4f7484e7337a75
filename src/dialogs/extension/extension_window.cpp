/*
 * Lets the user edit a line's two margin factors as multipliers and turns them back into factors
 * on Ok. The constructor converts each factor for display, and accept_values converts both back,
 * sets okay and closes the dialog. Cancel leaves the margins as passed in and okay false, so okay
 * tells an edit from a dismissal.
 */
#include "dialogs/extension/extension_window.hpp"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "app/crash.hpp"
#include "core/text/number_text.hpp"

namespace pravix {

namespace {

// A number, or text that reads as one; anything else is none.
std::optional<double> as_number(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return v.toDouble();
        case QMetaType::QString:
            return num::parse_double(v.toString().toStdString());
        default:
            return std::nullopt;
    }
}

// The range is set before the value because a new spin box stops at 99.99: a factor of 0.005 gives
// the multiplier 200, which would otherwise be cut down.
QDoubleSpinBox* multiplier_box(QWidget* parent, double factor) {
    auto* box = new QDoubleSpinBox(parent);
    box->setDecimals(2);
    box->setRange(0.0, 1000.0);
    box->setSingleStep(0.1);
    box->setValue(ExtensionWindow::_factor_to_multiplier(factor));
    return box;
}

}  // namespace

ExtensionWindow::ExtensionWindow(const QString& line_name, double left, double right, int px, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("extensionWindow"));
    setWindowTitle(QStringLiteral("Fit Extension: ") + line_name);
    setMinimumWidth(27 * px);
    QFont font(QStringLiteral("Tahoma"));
    // A font's pixel size must be above zero, so a px of 0 or less becomes 1.
    font.setPixelSize(std::max(1, px));
    setFont(font);

    left_margin = left;
    right_margin = right;
    okay = false;

    auto* note = new QLabel(QStringLiteral("Extension is shown as a multiplier of the fitted x-range.\n"
                                           "0.0 = 0%, 0.1 = 10%, 1.0 = 100%, 2.0 = 200%."),
                            this);
    note->setWordWrap(true);

    left_spin = multiplier_box(this, left_margin);
    left_spin->setObjectName(QStringLiteral("left_spin"));
    right_spin = multiplier_box(this, right_margin);
    right_spin->setObjectName(QStringLiteral("right_spin"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Left multiplier"), left_spin);
    form->addRow(QStringLiteral("Right multiplier"), right_spin);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, guard("extension ok", [this] { accept_values(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, guard("extension cancel", [this] { reject(); }));
    reset_button = new QPushButton(QStringLiteral("Reset to Default"));
    reset_button->setObjectName(QStringLiteral("resetButton"));
    // ActionRole raises neither accepted nor rejected, so a reset leaves the dialog open.
    // addButton also takes ownership of the button, which was made without a parent.
    buttons->addButton(reset_button, QDialogButtonBox::ActionRole);
    connect(reset_button, &QPushButton::clicked, this,
            guard("extension reset", [this] { reset_to_default(); }));

    auto* layout = new QVBoxLayout;
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setLayout(layout);
}

double ExtensionWindow::_factor_to_multiplier(const QVariant& factor) {
    double v = as_number(factor).value_or(DEFAULT_MARGIN_FACTOR);
    // Catches both signs of infinity; without this test minus infinity would fall through to the
    // default below.
    if (std::isinf(v)) {
        return 0.0;
    }
    if (!(v > 0.0)) {  // <= 0 or NaN
        v = DEFAULT_MARGIN_FACTOR;
    }
    // v is above zero here, so the division is defined: 10 gives 0.1 and 0.5 gives 2.
    return 1.0 / v;
}

double ExtensionWindow::_multiplier_to_factor(const QVariant& multiplier) {
    const double fallback = _factor_to_multiplier(DEFAULT_MARGIN_FACTOR);
    double v = as_number(multiplier).value_or(fallback);
    // Zero has to be caught before the test below, which would turn it into the default. The
    // infinite factor survives a round trip, since _factor_to_multiplier maps it back to 0.
    if (v == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    if (!(v > 0.0)) {  // < 0 or NaN
        v = fallback;
    }
    return 1.0 / v;
}

void ExtensionWindow::accept_values() {
    left_margin = _multiplier_to_factor(left_spin->value());
    right_margin = _multiplier_to_factor(right_spin->value());
    // Set before accept(), which closes the dialog and lets a caller waiting on it go on.
    okay = true;
    accept();
}

// Changes only the spin boxes, both to 0.1; the margins keep their values until Ok.
void ExtensionWindow::reset_to_default() {
    const double m = _factor_to_multiplier(DEFAULT_MARGIN_FACTOR);
    left_spin->setValue(m);
    right_spin->setValue(m);
}

}  // namespace pravix
