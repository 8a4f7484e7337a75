#pragma once
// ExtensionWindow: edits how far a line's fit curve reaches beyond its
// fitted x-range, each side shown as a multiplier (1 / factor) of the range.

#include <QDialog>
#include <QString>
#include <QVariant>

class QDoubleSpinBox;
class QPushButton;

namespace pravix {

class ExtensionWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr double DEFAULT_MARGIN_FACTOR = 10.0;

    ExtensionWindow(const QString& line_name, double left_margin, double right_margin, int px,
                    QWidget* parent = nullptr);

    // Factor to multiplier: infinite gives 0, unusable (not a number, <= 0,
    // NaN) is read as the default factor; then 1 / factor.
    static double _factor_to_multiplier(const QVariant& factor);
    // Multiplier to factor: 0 gives +inf, unusable (not a number, < 0, NaN)
    // is read as the default multiplier; then 1 / multiplier.
    static double _multiplier_to_factor(const QVariant& multiplier);

    void accept_values();
    void reset_to_default();

    double left_margin = DEFAULT_MARGIN_FACTOR;
    double right_margin = DEFAULT_MARGIN_FACTOR;
    bool okay = false;
    QDoubleSpinBox* left_spin = nullptr;
    QDoubleSpinBox* right_spin = nullptr;
    QPushButton* reset_button = nullptr;
};

}  // namespace pravix
