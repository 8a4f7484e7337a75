// The label editor's legend labels: which object each id names, whether it
// can be edited in the current view, its texts, the label cache and the
// legend check boxes.

#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>

#include <cstdint>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/labeleditor/label_editor_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/line_record.hpp"

namespace pravix {

namespace {

// The test matches at any position, so "_child3" and "a_child" both count as no user label.
bool has_child_name(const std::string& text) {
    return text.find("_child") != std::string::npos;
}

// Lets callers test for a missing line with a null check. The pointer goes into the optional
// itself, so it is good only while that optional keeps its value.
plot::LineRecord* opt(std::optional<plot::LineRecord>& line) {
    return line ? &*line : nullptr;
}

// Guards the id-indexed arrays below: 0 and 8 pass, -1 and 9 throw before any element is read.
void check_label_id(int label_id) {
    if (label_id < 0 || label_id > 8) {
        throw IndexError("No legend label with id " + num::repr(std::int64_t{label_id}));
    }
}

}  // namespace

// A c_line of 0 means the first line and any other value the second. The reference goes to the
// main window's own record, so set_label through it changes the plot's line.
plot::LineRecord& GraphWindow::_active_data_line() {
    return main.c_line == 0 ? main.line1 : main.line2;
}

plot::LineRecord& GraphWindow::_active_fit_line() {
    return main.c_line == 0 ? main.fitline : main.fitline2;
}

// Null when the active line has no such record; _visible_label_for_id then falls back on the
// separately stored text.
plot::LineRecord* GraphWindow::_active_excluded_line() {
    return opt(main.c_line == 0 ? main.exline : main.exline2);
}

std::string GraphWindow::_active_excluded_label_text() const {
    return main.c_line == 0 ? main.exlineLabel : main.exlineLabel2;
}

// The conditional yields the member itself, not a copy, so the assignment lands in the main
// window.
void GraphWindow::_set_active_excluded_label_text(const std::string& text) {
    (main.c_line == 0 ? main.exlineLabel : main.exlineLabel2) = text;
}

// Needs the second line to be active, its trial to be set and its x to be missing. With c_line 0
// the result is false whatever the data sets hold.
bool GraphWindow::_active_fit_is_function_line() const {
    return main.c_line != 0 && main.dsets[1].trial && !main.dsets[1].x;
}

const FitData& GraphWindow::current_record() const {
    return main.dsets[main.c_line == 0 ? 0 : 1];
}

// Ids 2 and 4 have one style whichever line is active, while 0, 1 and 3 follow c_line. Ids 5 to 8
// get null, which callers read as having no stored legend flag.
project::LineStyleModel* GraphWindow::_plot_style_for_id(int label_id) {
    project::DisplayModel& s = main.plot_state;
    const bool two = main.c_line != 0;
    switch (label_id) {
        case 0:
            return two ? &s.data_line2 : &s.data_line;
        case 1:
            return two ? &s.fit_line2 : &s.fit_line;
        case 2:
            return &s.unweighted_line;
        case 3:
            return two ? &s.excluded_line2 : &s.excluded_line;
        case 4:
            return &s.calc_line;
        default:
            return nullptr;
    }
}

// These are exactly the ids for which _plot_style_for_id returns a style. The two must change
// together, or a legend flag would be set with nowhere to store it.
bool GraphWindow::_persistent_legend_label_id(int label_id) {
    return label_id >= 0 && label_id <= 4;
}

// A missing text, an empty one and one containing "_child" all count as no label.
bool GraphWindow::_has_user_label(const std::optional<std::string>& text) {
    return text && !text->empty() && !has_child_name(*text);
}

// A stored flag wins over the text, so a line with a proper label can still be kept out of the
// legend. Without a flag the text decides: "$Data$" gives true, an empty label false.
bool GraphWindow::_legend_visible_for_id(int label_id) {
    const project::LineStyleModel* style = _plot_style_for_id(label_id);
    if (style != nullptr && style->legend_visible) {
        return *style->legend_visible;
    }
    return _has_user_label(_visible_label_for_id(label_id));
}

void GraphWindow::_set_legend_visible_for_id(int label_id, bool visible) {
    project::LineStyleModel* style = _plot_style_for_id(label_id);
    if (style == nullptr) {
        return;
    }
    style->legend_visible = visible;
    // The label goes into the style only when it is a real one, so an emptied or placeholder text
    // does not replace the label stored there earlier.
    const std::string current = _visible_label_for_id(label_id);
    if (_has_user_label(current)) {
        style->label = current;
    }
}

// The array position is the label id. Ids 0 to 4 are the buttons of buttonGroup_2 in order, and 5
// to 8 those of buttonGroup_3, which is why the window code adds 5 to a position in that group.
QRadioButton* GraphWindow::_button_for_id(int label_id) const {
    check_label_id(label_id);
    QRadioButton* const buttons[] = {dataButton, fitButton,   unwButton,  excButton, derivButton,
                                     limButton,  limButton_2, predButton, funcButton};
    return buttons[label_id];
}

// Uses the same id order as _button_for_id. The constructor registers each box under this id, so a
// click hands remove_label the label id directly.
QCheckBox* GraphWindow::_checkbox_for_id(int label_id) const {
    check_label_id(label_id);
    QCheckBox* const boxes[] = {dataChk, fitChk, unwChk, exChk, derivChk, limChk, limChk_2, predChk, funcChk};
    return boxes[label_id];
}

bool GraphWindow::_show_line1_in_current_view() const {
    return main._show_line1_in_current_view();
}

bool GraphWindow::_show_line2_in_current_view() const {
    return main._show_line2_in_current_view();
}

// Gives a refusal together with its reason, which _apply_view_mode_lock shows as a tooltip. Ids
// outside 0 to 8 are answered with true, so a caller that goes on to index by id needs its own
// range check.
std::pair<bool, QString> GraphWindow::_label_available_in_current_view(int label_id) const {
    if (label_id < 0 || label_id > 8) {
        return {true, QString()};
    }
    const auto no = [](const char* why) { return std::pair<bool, QString>(false, QString::fromUtf8(why)); };
    // With both lines shown there is no single active line, so all nine ids are refused before any
    // case is looked at.
    if (main.view_mode == VIEW_MODE_BOTH) {
        return no("Switch to Line 1 or Line 2 view to edit line-specific legend labels.");
    }
    const FitData& two = main.dsets[1];
    const FitData& cur = current_record();
    switch (label_id) {
        case 0:
            // This test must precede the next one: in function mode x is missing too, so the other
            // order would ask the user to load data instead.
            if (main.c_line == 1 && two.trial && !two.x) {
                return no("Function Mode has no separate secondary data line label.");
            }
            if (main.c_line == 1 && !two.x) {
                return no("Load secondary-line data before editing this label.");
            }
            break;
        case 1:
            if (!cur.fitted_flag) {
                return no("Run a fit or plot a function before editing this label.");
            }
            break;
        case 2:
            if (!main.compline || !_show_line1_in_current_view()) {
                return no("Show the unweighted comparison line before editing this label.");
            }
            break;
        case 3:
            if (!cur.exx || cur.exx->empty()) {
                return no("The active line has no excluded data label to edit.");
            }
            break;
        case 4:
            if (!main.intline || !_show_line1_in_current_view()) {
                return no("Show an integral or derivative line before editing this label.");
            }
            break;
        case 5:
            if (!main.dsets[0].vlines || !_show_line1_in_current_view()) {
                return no("Enable fit limits on the primary line before editing this label.");
            }
            break;
        case 6:
            // Limits on the second set are not enough; a trial there also refuses this label.
            if (!two.vlines || !_show_line2_in_current_view() || two.trial) {
                return no("Enable fit limits on the secondary line before editing this label.");
            }
            break;
        case 7:
            if (!main.pbandl || !_show_line1_in_current_view()) {
                return no("Show prediction bounds on the primary line before editing this label.");
            }
            break;
        case 8:
            if (!main.fbandl || !_show_line1_in_current_view()) {
                return no("Show functional bounds on the primary line before editing this label.");
            }
            break;
        default:
            break;
    }
    return {true, QString()};
}

// All nine pairs are enabled or disabled before the selection is checked, because
// _ensure_valid_label_selection picks a replacement by looking at which buttons are enabled.
void GraphWindow::_apply_view_mode_lock() {
    for (int id = 0; id <= 8; ++id) {
        const auto [available, reason] = _label_available_in_current_view(id);
        QRadioButton* b = _button_for_id(id);
        QCheckBox* c = _checkbox_for_id(id);
        b->setEnabled(available);
        c->setEnabled(available);
        // An available label gets an empty tooltip, so the reason from an earlier refusal does not
        // linger.
        b->setToolTip(available ? QString() : reason);
        c->setToolTip(available ? QString() : reason);
    }
    _ensure_valid_label_selection();
}

// Moves a selection off a disabled button to the first enabled one in the same group. If none is
// enabled the selection stays, and the readers then refuse it through
// _label_available_in_current_view. A group with nothing checked is left that way.
void GraphWindow::_ensure_valid_label_selection() {
    for (QButtonGroup* g : {buttonGroup_2, buttonGroup_3}) {
        QAbstractButton* checked = g->checkedButton();
        if (checked == nullptr || checked->isEnabled()) {
            continue;
        }
        for (QAbstractButton* b : g->buttons()) {
            if (b->isEnabled()) {
                // Checking a button from code does not emit buttonClicked, so this changes the
                // selection without loading a text into the editor.
                b->setChecked(true);
                break;
            }
        }
    }
}

void GraphWindow::_apply_contextual_button_text() {
    // Tested first because a function line also has a nonzero c_line and would otherwise be named
    // "Secondary Fit".
    if (_active_fit_is_function_line()) {
        fitButton->setText(QStringLiteral("Function Line"));
    } else if (main.c_line != 0) {
        fitButton->setText(QStringLiteral("Secondary Fit"));
    } else {
        fitButton->setText(QStringLiteral("Primary Fit"));
    }
}

// Prefers the label on the drawn line. Ids 2, 3 and 4 fall back on a stored text when the line is
// absent, 5 and 6 have only a stored text, and 7 and 8 give an empty string without their line.
std::string GraphWindow::_visible_label_for_id(int label_id) {
    switch (label_id) {
        case 0:
            return _active_data_line().label();
        case 1:
            return _active_fit_line().label();
        case 2:
            return main.compline ? main.compline->label() : main.unwtdLabel;
        case 3: {
            const plot::LineRecord* ex = _active_excluded_line();
            return ex != nullptr ? ex->label() : _active_excluded_label_text();
        }
        case 4:
            return main.intline ? main.intline->label() : main.dlabel;
        case 5:
            return main.dsets[0].vlabel;
        case 6:
            return main.dsets[1].vlabel;
        case 7:
            return main.pbandl ? main.pbandl->label() : std::string();
        case 8:
            return main.fbandl ? main.fbandl->label() : std::string();
        default:
            return {};
    }
}

// ---- texts and the cache ------------------------------------------------------

std::string GraphWindow::_default_label_for_id(int label_id) {
    const bool two = main.c_line != 0;
    switch (label_id) {
        case 0:
            return two ? "$Data2$" : "$Data$";
        case 1:
            // The function case comes before the choice between first and second line, since it
            // applies only while the second line is active.
            if (_active_fit_is_function_line()) {
                return "$Function$";
            }
            return two ? "$Fit2$" : "$Fit$";
        case 2:
            // In math text a backslash followed by a blank is a visible space; a plain blank
            // between the words would be dropped.
            return !main.unwtdLabel.empty() ? main.unwtdLabel : "$Unweighted\\ Fit$";
        case 3: {
            // A stored text is preferred to the built-in name, so a label changed earlier stays
            // the default.
            const std::string own = _active_excluded_label_text();
            if (!own.empty()) {
                return own;
            }
            return two ? "$Excluded\\ Data2$" : "$Excluded\\ Data$";
        }
        case 4:
            if (!main.dlabel.empty()) {
                return main.dlabel;
            }
            return main.deriv ? "$Derivative$" : "$Cumulative\\ Integral$";
        case 5:
            return "$Fit\\ limits$";
        case 6:
            return "$Fit\\ limits2$";
        case 7:
            // The line's own label is used only if it passes the user label test, so a "_child"
            // name never becomes the default.
            if (main.pbandl && _has_user_label(main.pbandl->label())) {
                return main.pbandl->label();
            }
            return "$Prediction\\ Bounds$";
        case 8:
            if (main.fbandl && _has_user_label(main.fbandl->label())) {
                return main.fbandl->label();
            }
            return "$Functional\\ Bounds$";
        default:
            return {};
    }
}

// The cache is the second choice, so a label whose visible text was emptied still offers its last
// wording for editing.
std::string GraphWindow::_editor_label_for_id(int label_id) {
    const std::string shown = _visible_label_for_id(label_id);
    if (_has_user_label(shown)) {
        return shown;
    }
    const auto it = labelCache.find(label_id);
    return it != labelCache.end() ? it->second : std::string();
}

// Tries the visible text, then the cache, then the default. For id 0 with no visible text, a
// cached "$A$" gives "$A$"; with an empty cache and c_line 0 the result is "$Data$".
std::string GraphWindow::_prefill_label_for_id(int label_id) {
    const std::string editor = _editor_label_for_id(label_id);
    if (!editor.empty() && !has_child_name(editor)) {
        return editor;
    }
    const std::string fallback = _default_label_for_id(label_id);
    if (!fallback.empty() && !has_child_name(fallback)) {
        return fallback;
    }
    return {};
}

// An empty string is stored as a deliberate clearing. A missing text or one with "_child" leaves
// the old entry as it was.
void GraphWindow::_update_label_cache(int label_id, const std::optional<std::string>& text) {
    if (_has_user_label(text)) {
        labelCache[label_id] = *text;
    } else if (text && text->empty()) {
        labelCache[label_id] = std::string();
    }
}

// Ids 2, 3 and 4 write both the drawn line and the stored text, so the label is kept even while
// the line is absent. Ids 7 and 8 have no stored text, and without their line the call does
// nothing.
void GraphWindow::_set_visible_label_for_id(int label_id, const std::string& text) {
    switch (label_id) {
        case 0:
            _active_data_line().set_label(text);
            break;
        case 1:
            _active_fit_line().set_label(text);
            break;
        case 2:
            if (main.compline) {
                main.compline->set_label(text);
            }
            main.unwtdLabel = text;
            break;
        case 3:
            _set_active_excluded_label_text(text);
            if (plot::LineRecord* ex = _active_excluded_line()) {
                ex->set_label(text);
            }
            break;
        case 4:
            if (main.intline) {
                main.intline->set_label(text);
            }
            main.dlabel = text;
            break;
        case 5:
            main.dsets[0].vlabel = text;
            break;
        case 6:
            main.dsets[1].vlabel = text;
            break;
        case 7:
            if (main.pbandl) {
                main.pbandl->set_label(text);
            }
            break;
        case 8:
            if (main.fbandl) {
                main.fbandl->set_label(text);
            }
            break;
        default:
            break;
    }
}

// An empty cache entry counts as missing, so the result then comes from the default. The text is
// written to the plot and also returned, so the caller can hand the same text to the editor.
std::string GraphWindow::_restore_label_for_id(int label_id) {
    const auto it = labelCache.find(label_id);
    std::string text = it != labelCache.end() ? it->second : std::string();
    if (text.empty()) {
        text = _default_label_for_id(label_id);
    }
    _set_visible_label_for_id(label_id, text);
    return text;
}

bool GraphWindow::_editor_button_selected_for_id(int label_id) const {
    return _button_for_id(label_id)->isChecked();
}

// Gives all nine ids an entry from the state at opening. A label with no usable text then gets its
// default, so ticking its box later has something to restore.
void GraphWindow::_initialize_label_cache() {
    for (int id = 0; id <= 8; ++id) {
        const std::string shown = _visible_label_for_id(id);
        if (_has_user_label(shown)) {
            labelCache[id] = shown;
        } else {
            const std::string fallback = _default_label_for_id(id);
            labelCache[id] = _has_user_label(fallback) ? fallback : std::string();
        }
    }
}

// ---- legend entries --------------------------------------------------------------

void GraphWindow::find_active() {
    // Ids 0 to 4 need a user label and a legend flag that allows it. Ids 5 and 6 need a nonempty
    // text and limits, while 7 and 8 need only a labelled line.
    std::array<bool, 9> present{};
    const auto user = [](const plot::LineRecord* l) { return l != nullptr && _has_user_label(l->label()); };
    present[0] = user(&_active_data_line()) && _legend_visible_for_id(0);
    present[1] = user(&_active_fit_line()) && _legend_visible_for_id(1);
    present[2] = user(opt(main.compline)) && _legend_visible_for_id(2);
    present[3] = user(_active_excluded_line()) && _legend_visible_for_id(3);
    present[4] = user(opt(main.intline)) && _legend_visible_for_id(4);
    present[5] = !main.dsets[0].vlabel.empty() && main.dsets[0].vlines;
    present[6] = !main.dsets[1].vlabel.empty() && main.dsets[1].vlines;
    present[7] = user(opt(main.pbandl));
    present[8] = user(opt(main.fbandl));
    currentLabels = present;
}

// Does nothing until find_active has filled currentLabels. Setting a box from code does not emit
// idClicked, so remove_label is not triggered from here.
void GraphWindow::set_chks() {
    if (!currentLabels) {
        return;
    }
    for (int id = 0; id <= 8; ++id) {
        _checkbox_for_id(id)->setChecked((*currentLabels)[static_cast<std::size_t>(id)]);
    }
}

// Runs after the click has already toggled the box, so a checked box means the entry is to be
// shown and an unchecked one that it is to be hidden.
void GraphWindow::remove_label(int id) {
    if (id < 0 || id > 8 || !_label_available_in_current_view(id).first) {
        return;
    }
    const std::string current_label = _visible_label_for_id(id);
    // Saved before anything is emptied, so that ticking the box again can bring this wording back.
    if (_has_user_label(current_label)) {
        _update_label_cache(id, current_label);
    }
    if (_checkbox_for_id(id)->isChecked()) {
        const std::string label = _restore_label_for_id(id);
        if (_persistent_legend_label_id(id)) {
            _set_legend_visible_for_id(id, true);
        }
        // The editor is touched only if this label's radio button is selected, so another label's
        // text is not swapped out by showing this one.
        if (_editor_button_selected_for_id(id)) {
            _set_editor_text(label, false);
        }
    } else {
        // The blank page is transient, so the selected label's own document and its undo history
        // survive.
        _set_editor_text(std::string(), true);
        // Ids 0 to 4 keep their text and only switch the flag. Ids 5 to 8 have no flag, so they
        // are hidden by emptying the text itself.
        if (_persistent_legend_label_id(id)) {
            _set_legend_visible_for_id(id, false);
        } else {
            _set_visible_label_for_id(id, std::string());
        }
    }
    refresh_after_change();
}

// The row is the tab and the column the button, with null where a page has only four. (2, 1)
// checks limButton_2; (0, 4) does nothing. Only the selection changes, since checking from code
// emits no buttonClicked.
void GraphWindow::findButton(int tab, int butt) {
    QRadioButton* const table[3][5] = {
        {titleButton, xAxisButton, yAxisButton, yTwoButton, nullptr},
        {dataButton, fitButton, unwButton, excButton, derivButton},
        {limButton, limButton_2, predButton, funcButton, nullptr},
    };
    if (tab < 0 || tab > 2 || butt < 0 || butt > 4 || table[tab][butt] == nullptr) {
        return;
    }
    table[tab][butt]->setChecked(true);
}

// The order matters: find_active fills the flags that set_chks reads, and both run after the
// replot so that they describe the lines as they then stand. The lock comes last for the same
// reason.
void GraphWindow::refresh_after_change() {
    main.sync_plot_state_from_artists();
    main.replot(true);
    find_active();
    set_chks();
    _apply_view_mode_lock();
}

}  // namespace pravix
