/*
 * Edits a figure's title, axis limits, scaling and line styles on working copies, and hands the
 * result out as one set of values. One group of style widgets serves all lines: _target_changed
 * saves the widgets into the copy of the line being left, then loads the newly chosen one.
 * get_values saves the current line too, checks everything and throws ValueError on bad input. Ok
 * uses it as a check before closing, while Apply emits its result and stays open. Two flags,
 * axes_edited and axes_auto_requested, record whether the user last typed limits or asked for
 * automatic ones.
 */
#include "dialogs/graphstyle/figure_options_window.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/errors.hpp"

namespace pravix {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Also trims, so blanks around a typed colour do not reach the stored style.
std::string ss(const QString& s) {
    return s.trimmed().toStdString();
}

}  // namespace

FigureOptionsWindow::FigureOptionsWindow(Args args, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pravix - Graph Style"));
    targets = std::move(args.targets);
    const project::DisplayModel* state = args.plot_state;
    // True when any limit was already saved with the plot. plot_state may be null, which counts as
    // nothing saved.
    axes_persistent = state != nullptr && (state->xlim || state->ylim || state->twin_ylim);
    for (const FigureStyleTarget& t : targets) {
        // The form edits this copy, so the entries in targets keep their original style. Colours
        // go through display_color first because they are shown as text in the line edits.
        project::LineStyleModel copy;
        copy.label = t.style.label;
        copy.color = graphstyle::display_color(t.style.color);
        copy.linestyle = t.style.linestyle;
        copy.linewidth = t.style.linewidth;
        copy.marker = t.style.marker;
        copy.markersize = t.style.markersize;
        copy.fillstyle = t.style.fillstyle;
        copy.markerfacecolor = graphstyle::display_color(t.style.markerfacecolor);
        copy.markeredgecolor = graphstyle::display_color(t.style.markeredgecolor);
        target_styles.emplace_back(t.key, std::move(copy));
        target_meta.emplace(t.key, t);
    }

    auto* layout = new QVBoxLayout(this);

    auto* general_group = new QGroupBox(QStringLiteral("Axes"), this);
    auto* general_form = new QFormLayout(general_group);
    title_edit = new QLineEdit(qs(args.title));
    xmin_edit = new QLineEdit(qs(graphstyle::fmt(args.xlim.first)));
    xmax_edit = new QLineEdit(qs(graphstyle::fmt(args.xlim.second)));
    ymin_edit = new QLineEdit(qs(graphstyle::fmt(args.ylim.first)));
    ymax_edit = new QLineEdit(qs(graphstyle::fmt(args.ylim.second)));
    general_form->addRow(QStringLiteral("Title"), title_edit);
    general_form->addRow(QStringLiteral("X Left"), xmin_edit);
    general_form->addRow(QStringLiteral("X Right"), xmax_edit);
    general_form->addRow(QStringLiteral("Y Bottom"), ymin_edit);
    general_form->addRow(QStringLiteral("Y Top"), ymax_edit);
    // textEdited fires for typing but not for changes made by code. This matters in
    // _use_auto_axes, whose clear() calls would otherwise count as edits and cancel the automatic
    // request at once.
    const auto edited = guard("graph style limit edited", [this] { _mark_axes_edited(); });
    for (QLineEdit* e : {xmin_edit, xmax_edit, ymin_edit, ymax_edit}) {
        connect(e, &QLineEdit::textEdited, this, edited);
    }

    auto* scaling_group = new QGroupBox(QStringLiteral("Scaling"), this);
    auto* scaling_form = new QFormLayout(scaling_group);
    marker_scale_spin = new QDoubleSpinBox(this);
    marker_scale_spin->setDecimals(2);
    // A scale outside the range is clipped when set, so 12 is shown, and later returned, as 10.
    marker_scale_spin->setRange(0.1, 10.0);
    marker_scale_spin->setSingleStep(0.1);
    marker_scale_spin->setValue(args.marker_scale);
    minor_line_weight_combo = new QComboBox(this);
    for (const auto& o : graphstyle::MINOR_LINE_WEIGHT_OPTIONS) {
        minor_line_weight_combo->addItem(QString::fromUtf8(o.text), o.code);
    }
    const int minor_idx = minor_line_weight_combo->findData(args.minor_line_weight);
    // findData gives -1 for a weight that is not in the list; the second entry is chosen then.
    minor_line_weight_combo->setCurrentIndex(minor_idx >= 0 ? minor_idx : 1);
    scaling_form->addRow(QStringLiteral("Marker Scale"), marker_scale_spin);
    scaling_form->addRow(QStringLiteral("Minor Line Weight"), minor_line_weight_combo);

    // The secondary fields are made only when secondary limits were passed in. Other methods test
    // these pointers for null before using them.
    if (args.twin_ylim) {
        twin_ymin_edit = new QLineEdit(qs(graphstyle::fmt(args.twin_ylim->first)));
        twin_ymax_edit = new QLineEdit(qs(graphstyle::fmt(args.twin_ylim->second)));
        general_form->addRow(QStringLiteral("Secondary Bottom"), twin_ymin_edit);
        general_form->addRow(QStringLiteral("Secondary Top"), twin_ymax_edit);
        connect(twin_ymin_edit, &QLineEdit::textEdited, this, edited);
        connect(twin_ymax_edit, &QLineEdit::textEdited, this, edited);
    }
    auto_axes_button = new QPushButton(QStringLiteral("Use Automatic Axes"), this);
    connect(auto_axes_button, &QPushButton::clicked, this,
            guard("graph style automatic axes", [this] { _use_auto_axes(); }));
    general_form->addRow(QString(), auto_axes_button);

    auto* style_group = new QGroupBox(QStringLiteral("Lines"), this);
    auto* style_form = new QFormLayout(style_group);
    target_combo = new QComboBox;
    for (const FigureStyleTarget& t : targets) {
        target_combo->addItem(qs(t.label), qs(t.key));
    }
    // Connected only after the combo is filled. Adding the first item moves the index from -1 to
    // 0, and the slot would then run before the style widgets it uses exist.
    connect(target_combo, &QComboBox::currentIndexChanged, this,
            guard("graph style line changed", [this] { _target_changed(); }));
    linestyle_combo = new QComboBox;
    for (const auto& o : graphstyle::LINE_STYLE_OPTIONS) {
        linestyle_combo->addItem(QString::fromUtf8(o.text), QString::fromUtf8(o.code));
    }
    marker_combo = new QComboBox;
    for (const auto& o : graphstyle::MARKER_OPTIONS) {
        marker_combo->addItem(QString::fromUtf8(o.text), QString::fromUtf8(o.code));
    }
    const QString ellipsis(QChar(0x2026));
    color_edit = new QLineEdit;
    color_button = new QPushButton(ellipsis);
    connect(color_button, &QPushButton::clicked, this,
            guard("graph style colour", [this] { _pick_color(color_edit); }));
    face_edit = new QLineEdit;
    face_button = new QPushButton(ellipsis);
    connect(face_button, &QPushButton::clicked, this,
            guard("graph style face colour", [this] { _pick_color(face_edit); }));
    edge_edit = new QLineEdit;
    edge_button = new QPushButton(ellipsis);
    connect(edge_button, &QPushButton::clicked, this,
            guard("graph style edge colour", [this] { _pick_color(edge_edit); }));
    style_form->addRow(QStringLiteral("Line"), target_combo);
    style_form->addRow(QStringLiteral("Line Style"), linestyle_combo);
    style_form->addRow(QStringLiteral("Color"), _field_with_button(color_edit, color_button));
    style_form->addRow(QStringLiteral("Marker"), marker_combo);
    style_form->addRow(QStringLiteral("Face Color"), _field_with_button(face_edit, face_button));
    style_form->addRow(QStringLiteral("Edge Color"), _field_with_button(edge_edit, edge_button));
    excluded_note =
        new QLabel(QStringLiteral("Excluded data keeps the source dataset marker and hollow style."));
    excluded_note->setWordWrap(true);
    excluded_note->setMaximumWidth(320);
    style_form->addRow(QString(), excluded_note);

    layout->addWidget(general_group);
    layout->addWidget(scaling_group);
    layout->addWidget(style_group);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    // The button box raises neither accepted nor rejected for Apply, so its click is connected
    // directly.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            guard("graph style apply", [this] { apply_changes(); }));
    // Goes through this class's accept(), which checks the input before it lets the dialog close.
    connect(buttons, &QDialogButtonBox::accepted, this, guard("graph style ok", [this] { accept(); }));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Loads the first line by hand, as the combo was filled before its signal was connected.
    // current_target_key is still unset, so nothing is saved from the empty widgets.
    _target_changed();
}

// Puts an edit and its button side by side in a flat, untitled box, so that the pair takes one
// form row. The layout gives both widgets the box as parent, and the form then takes the box.
QGroupBox* FigureOptionsWindow::_field_with_button(QLineEdit* edit, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(button);
    auto* box = new QGroupBox;
    box->setFlat(true);
    box->setLayout(row);
    return box;
}

// The counterpart of _use_auto_axes: each sets one flag and clears the other, so the last action
// wins and both are never true together.
void FigureOptionsWindow::_mark_axes_edited() {
    axes_edited = true;
    axes_auto_requested = false;
}

void FigureOptionsWindow::_use_auto_axes() {
    axes_auto_requested = true;
    axes_edited = false;
    // The fields are blanked because get_values does not read them while the automatic request
    // stands. Typing in any one of them afterwards ends the request, and then all of them are read
    // again.
    for (QLineEdit* e : {xmin_edit, xmax_edit, ymin_edit, ymax_edit, twin_ymin_edit, twin_ymax_edit}) {
        if (e != nullptr) {
            e->clear();
        }
    }
}

// Searches in target order and returns a pointer into target_styles, so writes through it change
// the stored copy. The pointer must not be kept across anything that adds or removes entries. Null
// means the key is unknown.
project::LineStyleModel* FigureOptionsWindow::style_of(const std::string& key) {
    for (auto& [k, style] : target_styles) {
        if (k == key) {
            return &style;
        }
    }
    return nullptr;
}

// Writes the widgets into the copy named by current_target_key, not the line the combo shows, as
// the two differ during a switch. Width, marker size and fill style have no widget here and stay
// as they were. Nothing is checked yet, so a copy may hold an unreadable colour until get_values
// runs.
void FigureOptionsWindow::_store_current_target() {
    if (!current_target_key) {
        return;
    }
    project::LineStyleModel* copy = style_of(*current_target_key);
    if (copy == nullptr) {
        return;
    }
    copy->linestyle = linestyle_combo->currentData().toString().toStdString();
    copy->color = ss(color_edit->text());
    copy->marker = marker_combo->currentData().toString().toStdString();
    copy->markerfacecolor = ss(face_edit->text());
    copy->markeredgecolor = ss(edge_edit->text());
}

// Tries the stored code first, then the visible text, and takes the fallback only when neither is
// found.
void FigureOptionsWindow::_set_combo_value(QComboBox* combo, const QString& value, int fallback_index) {
    int idx = combo->findData(value);
    if (idx < 0) {
        idx = combo->findText(value);
    }
    combo->setCurrentIndex(idx >= 0 ? idx : fallback_index);
}

void FigureOptionsWindow::_target_changed() {
    // Must run before the key changes. On a switch from A to B the combo already shows B, but the
    // widgets still hold A's values and the key still names A, so this saves A's edits.
    _store_current_target();
    if (target_combo->count() == 0) {
        return;
    }
    current_target_key = target_combo->currentData().toString().toStdString();
    const project::LineStyleModel* copy = style_of(*current_target_key);
    const auto meta = target_meta.find(*current_target_key);
    if (copy == nullptr || meta == target_meta.end()) {
        return;
    }
    // An empty style is looked up as "None".
    _set_combo_value(linestyle_combo, copy->linestyle.empty() ? QStringLiteral("None") : qs(copy->linestyle));
    _set_combo_value(marker_combo, copy->marker.empty() ? QStringLiteral("None") : qs(copy->marker));
    color_edit->setText(qs(copy->color));
    face_edit->setText(qs(copy->markerfacecolor));
    edge_edit->setText(qs(copy->markeredgecolor));
    const bool excluded = meta->second.excluded;
    // The line colour field and its button are left out on purpose of this list: an excluded line
    // can still be recoloured, and get_values derives its edge colour from that.
    for (QWidget* w : std::initializer_list<QWidget*>{linestyle_combo, marker_combo, face_edit, face_button,
                                                      edge_edit, edge_button}) {
        w->setEnabled(!excluded);
    }
    excluded_note->setVisible(excluded);
}

void FigureOptionsWindow::_pick_color(QLineEdit* edit) {
    const std::string text = ss(edit->text());
    QColor initial;
    // An empty field or "none" names no colour to start from, so the picker opens with an invalid
    // QColor. Text that coerce_color rejects ends up the same way and raises no warning here.
    if (!text.empty() &&
        QString::fromStdString(text).compare(QStringLiteral("none"), Qt::CaseInsensitive) != 0) {
        try {
            const plot::Rgba c = graphstyle::coerce_color(text);
            initial = QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g),
                                       static_cast<float>(c.b), static_cast<float>(c.a));
        } catch (const ValueError&) {
            initial = QColor();
        }
    }
    const std::optional<QColor> picked = prompter().colour(this, initial, QStringLiteral("Select Color"));
    if (picked && picked->isValid()) {
        // name() gives the form #rrggbb. Only the field changes; the line's copy follows at the
        // next _store_current_target.
        edit->setText(picked->name());
    }
}

// Callers must be ready for ValueError. It also changes state, as it saves the visible line and
// rewrites the copies of excluded lines, but it can be called repeatedly with the same outcome.
FigureStyleValues FigureOptionsWindow::get_values() {
    _store_current_target();
    FigureStyleValues v;
    if (!axes_auto_requested) {
        const double x0 = graphstyle::parse_float(xmin_edit->text().toStdString(), "X Left");
        const double x1 = graphstyle::parse_float(xmax_edit->text().toStdString(), "X Right");
        const double y0 = graphstyle::parse_float(ymin_edit->text().toStdString(), "Y Bottom");
        const double y1 = graphstyle::parse_float(ymax_edit->text().toStdString(), "Y Top");
        // Equal limits are refused too, so 5 and 5 fails just as 6 and 5 does.
        if (x0 >= x1) {
            throw ValueError("X Left must be smaller than X Right.");
        }
        if (y0 >= y1) {
            throw ValueError("Y Bottom must be smaller than Y Top.");
        }
        v.xlim = AxisLimits{x0, x1};
        v.ylim = AxisLimits{y0, y1};
        if (twin_ymin_edit != nullptr && twin_ymax_edit != nullptr) {
            const double t0 =
                graphstyle::parse_float(twin_ymin_edit->text().toStdString(), "Secondary Bottom");
            const double t1 = graphstyle::parse_float(twin_ymax_edit->text().toStdString(), "Secondary Top");
            if (t0 >= t1) {
                throw ValueError("Secondary Bottom must be smaller than Secondary Top.");
            }
            v.twin_ylim = AxisLimits{t0, t1};
        }
    }
    // Taken by reference, so the fixed values set for excluded lines below stay in the working
    // copies. Every line is checked, not just the visible one, and the label in the message tells
    // which one failed.
    for (auto& [key, style] : target_styles) {
        const auto meta = target_meta.find(key);
        const std::string label = meta != target_meta.end() ? meta->second.label : key;
        graphstyle::validate_color(style.color, label + " color");
        if (meta != target_meta.end() && meta->second.excluded) {
            style.linestyle = "None";
            style.markerfacecolor = "none";
            // The colour was checked just above, so the edge needs no check of its own, and the
            // face is a fixed value.
            style.markeredgecolor = style.color;
        } else {
            graphstyle::validate_color(style.markerfacecolor, label + " face color");
            graphstyle::validate_color(style.markeredgecolor, label + " edge color");
        }
    }
    v.title = title_edit->text().toStdString();
    v.marker_scale = marker_scale_spin->value();
    v.minor_line_weight = minor_line_weight_combo->currentData().toInt();
    // Limits typed now or saved earlier are to be kept. If only the title changes on a plot
    // without saved limits this is false, although xlim and ylim are still filled in. An automatic
    // request makes it false in every case.
    v.persist_axes = !axes_auto_requested && (axes_persistent || axes_edited);
    v.auto_axes = axes_auto_requested;
    v.styles = target_styles;
    return v;
}

void FigureOptionsWindow::warn(const QString& message) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pravix"), message, QMessageBox::Ok, this);
    // Messages can contain line labels, and plain text keeps any markup characters in them
    // literal.
    box.setTextFormat(Qt::PlainText);
    prompter().ask(box);
}

// Calls get_values only for its checks and drops the result; on an error the dialog stays open
// with the input intact. The base class is named in the last call because a plain accept() would
// call this method again.
void FigureOptionsWindow::accept() {
    try {
        (void)get_values();
    } catch (const ValueError& e) {
        warn(QString::fromStdString(e.what()));
        return;
    }
    QDialog::accept();
}

void FigureOptionsWindow::apply_changes() {
    FigureStyleValues values;
    try {
        values = get_values();
    } catch (const ValueError& e) {
        warn(QString::fromStdString(e.what()));
        return;
    }
    // Emitted outside the try block, so a ValueError thrown by a receiver is not shown as an input
    // error. The dialog stays open and its flags are unchanged, so a later Ok or Apply starts from
    // the same state.
    Q_EMIT applyRequested(values);
}

}  // namespace pravix
