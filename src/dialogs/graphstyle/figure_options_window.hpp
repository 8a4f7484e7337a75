#pragma once
// FigureOptionsWindow: the graph style dialog. Title, axis limits (or
// automatic axes), marker scale, minor line weight, and one line at a time
// its line style, marker and colours. It never touches the graph: values go
// back through applyRequested (Apply) and get_values (after OK).

#include <QDialog>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/graphstyle/figure_style.hpp"

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pravix {

class FigureOptionsWindow : public QDialog {
    Q_OBJECT
public:
    struct Args {
        std::string title;
        AxisLimits xlim{0.0, 1.0};
        AxisLimits ylim{0.0, 1.0};
        std::optional<AxisLimits> twin_ylim;
        double marker_scale = 1.0;
        int minor_line_weight = 0;
        std::vector<FigureStyleTarget> targets;
        int px = 10;
        // The main window's user-fixed limits, when it holds any.
        const project::DisplayModel* plot_state = nullptr;
    };

    explicit FigureOptionsWindow(Args args, QWidget* parent = nullptr);

    static plot::Rgba _coerce_color(std::string_view value) { return graphstyle::coerce_color(value); }
    static std::string _fmt(double value) { return graphstyle::fmt(value); }
    static std::string _display_color(std::string_view value) { return graphstyle::display_color(value); }
    static QGroupBox* _field_with_button(QLineEdit* edit, QPushButton* button);
    void _mark_axes_edited();
    void _use_auto_axes();
    void _store_current_target();
    void _set_combo_value(QComboBox* combo, const QString& value, int fallback_index = 0);
    void _target_changed();
    void _pick_color(QLineEdit* edit);
    static double _parse_float(std::string_view text, const std::string& label) {
        return graphstyle::parse_float(text, label);
    }
    static void _validate_color(std::string_view text, const std::string& label) {
        graphstyle::validate_color(text, label);
    }
    // Reads and checks the whole dialog; ValueError with the message to show.
    FigureStyleValues get_values();
    void accept() override;
    void apply_changes();

    std::vector<FigureStyleTarget> targets;
    bool axes_persistent = false;
    bool axes_edited = false;
    bool axes_auto_requested = false;
    std::vector<std::pair<std::string, project::LineStyleModel>> target_styles;  // in target order
    std::map<std::string, FigureStyleTarget> target_meta;
    std::optional<std::string> current_target_key;

    QLineEdit* title_edit = nullptr;
    QLineEdit* xmin_edit = nullptr;
    QLineEdit* xmax_edit = nullptr;
    QLineEdit* ymin_edit = nullptr;
    QLineEdit* ymax_edit = nullptr;
    QDoubleSpinBox* marker_scale_spin = nullptr;
    QComboBox* minor_line_weight_combo = nullptr;
    QLineEdit* twin_ymin_edit = nullptr;
    QLineEdit* twin_ymax_edit = nullptr;
    QPushButton* auto_axes_button = nullptr;
    QComboBox* target_combo = nullptr;
    QComboBox* linestyle_combo = nullptr;
    QComboBox* marker_combo = nullptr;
    QLineEdit* color_edit = nullptr;
    QLineEdit* face_edit = nullptr;
    QLineEdit* edge_edit = nullptr;
    QPushButton* color_button = nullptr;
    QPushButton* face_button = nullptr;
    QPushButton* edge_button = nullptr;
    QLabel* excluded_note = nullptr;

Q_SIGNALS:
    void applyRequested(const pravix::FigureStyleValues& values);

private:
    project::LineStyleModel* style_of(const std::string& key);
    // Shows a value error of get_values in the dialog's warning box.
    void warn(const QString& message);
};

}  // namespace pravix
