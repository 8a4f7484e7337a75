/*
 * Runs the label editor window: choosing a label loads its text, typing redraws the preview, and
 * writing passes the text to the main window's plot. An edit not yet written is remembered in
 * currentIndex as a tab and button pair; the readers write it before loading another text, and
 * loading clears it. Texts sit in documents keyed by the same kind of pair, so each label has its
 * own undo history. Both typing and loading go through on_text_changed, which refreshes fullString
 * and formError, and write_labels refuses to write while formError is set.
 */
#include "dialogs/labeleditor/label_editor_window.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "core/text/errors.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/font_size.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/math_text.hpp"

namespace pravix {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The first part is shown in the box and the second is the markup inserted. insert_symbol finds an
// entry by its shown text, so those texts must stay distinct or the earlier entry wins.
const std::vector<GraphWindow::Entry>& GraphWindow::greek() {
    static const std::vector<Entry> table{
        {"α", "\\alpha"},   {"β", "\\beta"},   {"γ", "\\gamma"}, {"δ", "\\delta"},   {"ε", "\\epsilon"},
        {"ζ", "\\zeta"},    {"η", "\\eta"},    {"θ", "\\theta"}, {"ι", "\\iota"},    {"κ", "\\kappa"},
        {"λ", "\\lambda"},  {"μ", "\\mu"},     {"ν", "\\nu"},    {"ξ", "\\xi"},      {"π", "\\pi"},
        {"ρ", "\\rho"},     {"σ", "\\sigma"},  {"τ", "\\tau"},   {"υ", "\\upsilon"}, {"φ", "\\phi"},
        {"χ", "\\chi"},     {"ψ", "\\psi"},    {"ω", "\\omega"}, {"Γ", "\\Gamma"},   {"Δ", "\\Delta"},
        {"Θ", "\\Theta"},   {"Λ", "\\Lambda"}, {"Ξ", "\\Xi"},    {"Π", "\\Pi"},      {"Σ", "\\Sigma"},
        {"Υ", "\\Upsilon"}, {"Φ", "\\Phi"},    {"Ψ", "\\Psi"},   {"Ω", "\\Omega"},   {"∇", "\\nabla"},
    };
    return table;
}

// The markup carries no dollar signs, because insert_symbol adds them when the cursor is outside
// maths: "Squared" becomes "$^{2}$" there.
const std::vector<GraphWindow::Entry>& GraphWindow::functionset() {
    static const std::vector<Entry> table{
        {"Squared", "^{2}"},
        {"Square Root", "\\sqrt{n}"},
        {"Cubed", "^{3}"},
        {"Power 4", "^{4}"},
        {"Power -1", "^{-1}"},
        {"Power -2", "^{-2}"},
        {"Power -3", "^{-3}"},
        {"Degree", "\\degree"},
        {"Superscript n", "^{n}"},
        {"Subscript n", "_{n}"},
        {"Fraction a/b", "\\frac{a}{b}"},
        {"Sin", "\\sin()"},
        {"Cos", "\\cos()"},
        {"Tan", "\\tan()"},
        {"Log", "\\log()"},
        {"Ln", "\\ln()"},
        {"Exp", "\\exp()"},
    };
    return table;
}

GraphWindow::GraphWindow(MainWindow& m, int px_unit, QString select_word, QWidget* parent)
    : QDialog(parent), main(m), px(px_unit), select(std::move(select_word)) {
    // Has to come first, since the widget pointers used in the rest of the constructor are null
    // until it has run.
    setupUi(this, px);
    setWindowTitle(QStringLiteral(" Pravix - Label Editor"));
    canvas = new plot::GraphCanvas(80.0, this);
    canvas->setObjectName(QStringLiteral("previewCanvas"));
    canvas->set_axes_visible(false);
    canvas->set_xlim(0, 1);
    canvas->set_ylim(0, 1);
    mpl2a->addWidget(canvas);
    for (const Entry& e : greek()) {
        symbolBox->addItem(QString::fromUtf8(e.first));
    }
    for (const Entry& e : functionset()) {
        functionBox->addItem(QString::fromUtf8(e.first));
    }
    buttonGroup = new QButtonGroup(this);
    buttonGroup_2 = new QButtonGroup(this);
    buttonGroup_3 = new QButtonGroup(this);
    buttonGroup_4 = new QButtonGroup(this);
    // Several legend entries may be ticked at once, whereas the radio groups keep Qt's default of
    // one checked button.
    buttonGroup_4->setExclusive(false);
    int id = 0;
    for (QRadioButton* b : {titleButton, xAxisButton, yAxisButton, yTwoButton}) {
        buttonGroup->addButton(b, id++);
    }
    id = 0;
    // The order of adding matters, as checked_position counts in it. Positions here equal label
    // ids 0 to 4; those of the next group stand for ids 5 to 8.
    for (QRadioButton* b : {dataButton, fitButton, unwButton, excButton, derivButton}) {
        buttonGroup_2->addButton(b, id++);
    }
    id = 0;
    for (QRadioButton* b : {limButton, limButton_2, predButton, funcButton}) {
        buttonGroup_3->addButton(b, id++);
    }
    for (int i = 0; i <= 8; ++i) {
        buttonGroup_4->addButton(_checkbox_for_id(i), i);
    }

    _apply_contextual_button_text();
    connect(textEdit, &QTextEdit::textChanged, this, guard("label text", [this] { on_text_changed(); }));
    connect(symbolButton, &QPushButton::clicked, this, guard("insert symbol", [this] { insert_symbol(0); }));
    connect(functionButton, &QPushButton::clicked, this,
            guard("insert function", [this] { insert_symbol(1); }));
    connect(spaceButton, &QPushButton::clicked, this, guard("maths space", [this] { insert_symbol(2); }));
    connect(undoButton, &QPushButton::clicked, this, guard("label undo", [this] { undo(); }));
    connect(redoButton, &QPushButton::clicked, this, guard("label redo", [this] { redo(); }));
    connect(writeButton, &QPushButton::clicked, this, guard("label write", [this] { write_labels(true); }));
    connect(clearButton, &QPushButton::clicked, this, guard("label clear", [this] { clear_form(); }));
    connect(buttonGroup, &QButtonGroup::buttonClicked, this,
            guard("axis label", [this] { read_axis_label(); }));
    connect(buttonGroup_2, &QButtonGroup::buttonClicked, this,
            guard("data label", [this] { read_data_label(); }));
    connect(buttonGroup_3, &QButtonGroup::buttonClicked, this,
            guard("other label", [this] { read_other_label(); }));
    // idClicked is emitted for the user's clicks only, so set_chks can update the boxes without
    // coming back here.
    connect(buttonGroup_4, &QButtonGroup::idClicked, this,
            [this](int clicked) { guarded("legend entry", [&] { remove_label(clicked); }); });
    connect(tabWidget, &QTabWidget::currentChanged, this,
            [this](int index) { guarded("label page", [&] { tab_changed(index); }); });
    textEdit->installEventFilter(this);
    canvas->installEventFilter(this);

    // find_active must precede set_chks, which reads its result. The cache is filled before the
    // user can hide a label, so the opening texts can be restored.
    find_active();
    set_chks();
    _initialize_label_cache();
    _apply_view_mode_lock();
    tabWidget->setCurrentIndex(0);
    // An unrecognised word checks no button here.
    if (select == QStringLiteral("default")) {
        titleButton->setChecked(true);
    } else if (select == QStringLiteral("xlabel")) {
        xAxisButton->setChecked(true);
    } else if (select == QStringLiteral("ylabel")) {
        yAxisButton->setChecked(true);
    } else if (select == QStringLiteral("title")) {
        titleButton->setChecked(true);
    } else if (select == QStringLiteral("y2label")) {
        yTwoButton->setChecked(true);
    }
    // Checking a button from code sends no buttonClicked, so the first text has to be loaded by
    // hand.
    if (buttonGroup->checkedButton() != nullptr) {
        read_axis_label();
    } else {
        _set_editor_text(std::string(), true);
    }
}

// The child widgets are deleted later, by the base class destructor. Without this step their
// events could still be routed to a window already being taken down.
GraphWindow::~GraphWindow() {
    textEdit->removeEventFilter(this);
    canvas->removeEventFilter(this);
}

// Empties only the text box; the plot keeps its label until the text is written. Qt drops the undo
// history on clear(), so Undo does not bring the text back.
void GraphWindow::clear_form() {
    textEdit->clear();
}

// Counts in the order the buttons were added and does not consult their group ids; -1 means
// nothing is checked.
int GraphWindow::checked_position(const QButtonGroup* group) {
    const QList<QAbstractButton*> buttons = group->buttons();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Any index other than 1 or 2 falls to the axis group, including the -1 of a tab widget without a
// current page.
QButtonGroup* GraphWindow::group_of_tab(int tab) const {
    if (tab == 1) {
        return buttonGroup_2;
    }
    if (tab == 2) {
        return buttonGroup_3;
    }
    return buttonGroup;
}

std::pair<int, int> GraphWindow::_current_label_key() const {
    const int tab = tabWidget->currentIndex();
    return {tab, checked_position(group_of_tab(tab))};
}

// Shows the document belonging to the selected label, or with transient the tab's shared blank one
// under position -1, which leaves the documents of the labels alone.
void GraphWindow::_set_editor_text(const std::string& text, bool transient) {
    const QString shown = text.find("_child") != std::string::npos ? QString() : qs(text);
    const std::pair<int, int> key =
        transient ? std::pair<int, int>(tabWidget->currentIndex(), -1) : _current_label_key();
    // Clears the flag on leaving the block even if an exception passes through; a flag left set
    // would stop later typing from being recorded as an edit.
    struct Loading {
        bool& flag;
        explicit Loading(bool& f) : flag(f) { flag = true; }
        ~Loading() { flag = false; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;
    };
    {
        const Loading loading(loadingEditorText);
        // The text fills a document only when it is first made. Later calls with the same key
        // bring that document back with the edits and undo steps it already has.
        QTextDocument*& doc = docs[key];
        if (doc == nullptr) {
            // Owned by the window: the text box deletes documents it owns when replaced.
            doc = new QTextDocument(this);
            doc->setDefaultFont(textEdit->font());
            doc->setPlainText(shown);
            // Makes the loaded text the starting point, so Undo cannot go back to an empty page
            // before it.
            doc->clearUndoRedoStacks();
        }
        textEdit->setDocument(doc);
        // Brings fullString, the error and the preview in line with the document now shown. It
        // runs under the loading flag so that this does not count as the user's edit.
        on_text_changed();
    }
    // Nothing is pending after a load, so moving on to another label without typing writes
    // nothing.
    currentIndex.reset();
}

// ---- editing and preview ------------------------------------------------------------

QString GraphWindow::insert_str(const QString& string, const QString& insert, qsizetype index) {
    // An index at or past the end appends: putting "X" into "ab" at 1 gives "aXb", at 2 "abX".
    if (index >= string.size()) {
        return string + insert;
    }
    return string.left(index) + insert + string.mid(index);
}

QString GraphWindow::add_dols(const QString& string) {
    return QStringLiteral("$") + string + QStringLiteral("$");
}

// Returns the number of dollar signs and whether pos lies inside maths, which holds when an odd
// number stands before it. In "$a$ b" position 2 has one before it and is inside, position 4 has
// two and is outside. A negative pos is raised to 0, because left() would otherwise return the
// whole string.
std::pair<int, bool> GraphWindow::is_maths(const QString& string, qsizetype pos) {
    const int numdol = static_cast<int>(string.count(QLatin1Char('$')));
    const int before = static_cast<int>(string.left(std::max<qsizetype>(0, pos)).count(QLatin1Char('$')));
    return {numdol, before % 2 == 1};
}

bool GraphWindow::eventFilter(QObject* obj, QEvent* event) {
    // The preview's text is placed for the canvas' size.
    if (obj == canvas && event->type() == QEvent::Resize) {
        guarded("label preview", [this] { _draw_preview(); });
    }
    return QDialog::eventFilter(obj, event);
}

// An stype of 0 inserts the chosen symbol and 1 the chosen function; any other value inserts the
// maths space that add starts with.
void GraphWindow::insert_symbol(int stype) {
    QString add = QStringLiteral("\\ ");
    const auto lookup = [](const std::vector<Entry>& table, const QString& shown) {
        for (const Entry& e : table) {
            if (QString::fromUtf8(e.first) == shown) {
                return QString::fromUtf8(e.second);
            }
        }
        return QString();
    };
    if (stype == 0) {
        add = lookup(greek(), symbolBox->currentText());
    } else if (stype == 1) {
        add = lookup(functionset(), functionBox->currentText());
    }
    const qsizetype pos = textEdit->textCursor().position();
    QString strn = textEdit->toPlainText();
    const auto [dollars, maths] = is_maths(strn, pos);
    // Inside maths the markup only needs blanks around it; outside it needs its own dollar pair.
    // With \alpha, "$a$" at position 2 becomes "$a \alpha $", and at position 3 "$a$$\alpha$",
    // which is joined below.
    add = maths ? QStringLiteral(" ") + add + QStringLiteral(" ") : add_dols(add);
    strn = insert_str(strn, add, pos);
    // Every Unicode blank counts, the em and ideographic spaces too.
    static const QRegularExpression runs(QStringLiteral("\\s{2,}"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    strn.replace(runs, QStringLiteral(" "));
    // The count was taken before the insertion, but that adds either no dollar sign or two, so its
    // parity still holds. "$a" with \alpha at its end becomes "$a \alpha $".
    if (dollars % 2 == 1) {
        strn += QLatin1Char('$');
    }
    fullString = strn;
    // Joins neighbouring maths runs into one: "$a$$\alpha$" becomes "$a \alpha$".
    fullString.replace(QStringLiteral("$$"), QStringLiteral(" "));
    fullString.replace(QStringLiteral("$ $"), QStringLiteral(" "));
    // Replacing the text through a cursor in one edit block makes the insertion a single Undo
    // step; setPlainText would discard the history.
    QTextCursor cursor = textEdit->textCursor();
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(fullString);
    cursor.endEditBlock();
    textEdit->setFocus(Qt::ShortcutFocusReason);
    textEdit->moveCursor(QTextCursor::End);
}

void GraphWindow::on_text_changed() {
    // Cleared first, so a corrected text also lifts the error that was blocking write_labels.
    formError.reset();
    const int tabs = tabWidget->currentIndex();
    const int position = checked_position(group_of_tab(tabs));
    // An edit with no label selected names no label: Write then asks for one.
    if (!loadingEditorText) {
        currentIndex = position >= 0 ? std::optional<std::pair<int, int>>({tabs, position}) : std::nullopt;
    }
    fullString = textEdit->toPlainText();
    // Placeholder names are previewed as nothing, though the text box itself is left unchanged.
    if (fullString.contains(QStringLiteral("_child"))) {
        fullString.clear();
    }
    try {
        plot::MathText::validate(fullString.toStdString());
    } catch (const ValueError& e) {
        const QString what = QString::fromStdString(e.what());
        // Only messages containing "Parse" block writing; other validation errors leave formError
        // unset. The second line of the message is shown, so "Parse\nbad" gives "Error in Label:
        // bad", and a message of one line leaves the detail blank.
        if (what.contains(QStringLiteral("Parse"))) {
            const QStringList lines = what.split(QLatin1Char('\n'));
            formError = QStringLiteral("Error in Label: ") + (lines.size() > 1 ? lines[1] : QString());
        }
    }
    _draw_preview();
}

void GraphWindow::_draw_preview() {
    canvas->clear_axes(true);
    // A faulty or empty text leaves the preview blank, so the canvas is not asked to place it.
    if (formError || fullString.isEmpty()) {
        canvas->draw();
        return;
    }
    canvas->draw();  // lays the hidden axes out for the placement below
    plot::TextRecord t;
    t.text = fullString.toStdString();
    t.fontsize = px;
    // A tenth of the axes' width left of them, at half their height; a text
    // too large for the canvas is drawn smaller, and the whole of it is
    // moved inside the canvas.
    const double margin = canvas->px(2.0);
    const double room_w = canvas->width() - 2.0 * margin;
    const double room_h = canvas->height() - 2.0 * margin;
    QRectF box = plot::text_rect(t.text, canvas->px(t.fontsize));
    // Text need not shrink exactly in step with its font size, so it is measured again after each
    // of at most four passes. With room for 200 pixels and a box of 400 the scale is 0.5, and a
    // size of 20 drops to 9.9; the factor 0.99 leaves a little slack. A canvas smaller than its
    // margins skips the loop.
    for (int pass = 0; pass < 4 && room_w > 0 && room_h > 0; ++pass) {
        // The tiny lower bounds avoid dividing by zero when the box has no width or height.
        const double scale =
            std::min(room_w / std::max(box.width(), 1e-9), room_h / std::max(box.height(), 1e-9));
        if (scale >= 1.0) {
            break;
        }
        t.fontsize *= scale * 0.99;
        box = plot::text_rect(t.text, canvas->px(t.fontsize));
    }
    QCPAxis* xa = canvas->axis_x();
    QCPAxis* ya = canvas->axis_y();
    QPointF anchor(xa->coordToPixel(-0.1), ya->coordToPixel(0.5));
    // Shifts at until the span from at + low to at + high fits: with low 0, high 50 and limits 2
    // and 198, 180 becomes 148 and -5 becomes 2. The lower limit is applied last, so a text that
    // is too long keeps its left or top edge in view.
    const auto inside = [](double at, double low, double high, double from, double to) {
        if (at + high > to) {
            at = to - high;
        }
        if (at + low < from) {
            at = from - low;
        }
        return at;
    };
    anchor.setX(inside(anchor.x(), box.left(), box.right(), margin, canvas->width() - margin));
    anchor.setY(inside(anchor.y(), box.top(), box.bottom(), margin, canvas->height() - margin));
    // The fitting was done in pixels, while the text record is placed in axis coordinates, so the
    // anchor is converted back.
    t.x = xa->pixelToCoord(anchor.x());
    t.y = ya->pixelToCoord(anchor.y());
    canvas->add_text(t);
    canvas->draw();
}

// Acts on the document now shown, so it steps back through the edits of that label only.
void GraphWindow::undo() {
    textEdit->undo();
}

void GraphWindow::redo() {
    textEdit->redo();
}

// ---- reading and writing ----------------------------------------------------------

void GraphWindow::tab_changed(int index) {
    // The tab widget has already moved on, but currentIndex still names the label edited on the
    // old page and the text box still holds its text, so the edit reaches the right label.
    if (currentIndex) {
        write_labels(true);
    }
    if (index >= 0 && index <= 2) {
        _refresh_editor_for_current_tab();
    } else {
        _set_editor_text(std::string(), true);
    }
}

void GraphWindow::_refresh_editor_for_current_tab() {
    const int tab = tabWidget->currentIndex();
    QButtonGroup* group = group_of_tab(tab);
    // With nothing selected on the page there is no label to read, so the tab's blank page is
    // shown.
    if (group->checkedButton() == nullptr) {
        _set_editor_text(std::string(), true);
        return;
    }
    if (tab == 0) {
        read_axis_label();
    } else if (tab == 1) {
        read_data_label();
    } else {
        read_other_label();
    }
}

void GraphWindow::read_axis_label() {
    // Must come before the load, which replaces the document and clears currentIndex. The click
    // has already moved the selection, but write_labels follows currentIndex to the former label.
    if (currentIndex) {
        write_labels(true);
    }
    std::string label;
    switch (checked_position(buttonGroup)) {
        case 0:
            label = main.canvas1->title();
            break;
        case 1:
            label = main.canvas1->xlabel();
            break;
        case 2:
            label = main.canvas1->ylabel();
            break;
        case 3:
            // This label is kept in the main window, unlike the other three, which are read from
            // the canvas.
            label = main.derivAxisLabel;
            break;
        default:
            break;
    }
    _set_editor_text(label);
}

void GraphWindow::read_data_label() {
    if (currentIndex) {
        write_labels(true);
    }
    const int id = checked_position(buttonGroup_2);
    if (id < 0 || !_label_available_in_current_view(id).first) {
        _set_editor_text(std::string(), true);
        return;
    }
    // Being available is not enough for ids 2, 3 and 4: their line must also exist, or there is
    // nothing to label and the page stays blank.
    const bool missing = (id == 2 && !main.compline) || (id == 3 && _active_excluded_line() == nullptr) ||
                         (id == 4 && !main.intline);
    if (missing) {
        _set_editor_text(std::string(), true);
        return;
    }
    // Uses the prefill instead of the visible text, so a label emptied on the plot can still start
    // from its cached or default wording.
    _set_editor_text(_prefill_label_for_id(id));
}

void GraphWindow::read_other_label() {
    if (currentIndex) {
        write_labels(true);
    }
    const int button = checked_position(buttonGroup_3);
    // Button 2 stands for label id 7. With nothing checked the sum is 4, a valid id of another
    // page, so button itself is tested first below.
    const int id = button + 5;
    if (button < 0 || !_label_available_in_current_view(id).first) {
        _set_editor_text(std::string(), true);
        return;
    }
    if ((id == 7 && !main.pbandl) || (id == 8 && !main.fbandl)) {
        _set_editor_text(std::string(), true);
        return;
    }
    _set_editor_text(_prefill_label_for_id(id));
}

void GraphWindow::set_axis_label(int which, const std::string& text) {
    // Without a slider or font ratios the sizes fall back on 10 and 1.2. Axis labels take the
    // slider value as it is, while the title's size is worked out from it and the ratio.
    const int v = main.slider != nullptr ? main.slider->value() : 10;
    const double ratio = !main.fontratios.empty() ? main.fontratios[0] : 1.2;
    switch (which) {
        case 0:
            main.canvas1->set_title(text, plot::font_points(v, ratio));
            break;
        case 1:
            main.canvas1->set_xlabel(text, v);
            break;
        case 2:
            main.canvas1->set_ylabel(text, v);
            break;
        case 3:
            main.derivAxisLabel = text;
            break;
        default:
            break;
    }
}

// With flag false an empty text is written instead of the editor's content. A text with an error
// is reported and not written.
void GraphWindow::write_labels(bool flag) {
    if (formError) {
        QMessageBox box(QMessageBox::Warning, QString(), *formError, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        prompter().ask(box);
        return;
    }
    // The pending label takes precedence over the selected one, because the readers and
    // tab_changed call this after the selection has moved. Only without a pending edit does the
    // current tab and button count.
    const int tab = currentIndex ? currentIndex->first : tabWidget->currentIndex();
    const std::string text = flag ? textEdit->toPlainText().toStdString() : std::string();
    const int button = currentIndex ? currentIndex->second : checked_position(group_of_tab(tab));
    if (!currentIndex && button < 0) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Pravix"),
                        QStringLiteral("Select a label to edit"), QMessageBox::Ok, this);
        prompter().ask(box);
    } else if (tab == 0) {
        // A stored title too deep for math text is refused by the canvas;
        // the preview check has already caught what a user types.
        set_axis_label(button, text);
    } else if (tab == 1) {
        const int id = button;
        // A label that has become unavailable gives up its pending edit: nothing is written and
        // the plot is not refreshed.
        if (!_label_available_in_current_view(id).first) {
            currentIndex.reset();
            return;
        }
        const bool visible = _checkbox_for_id(id)->isChecked();
        // An empty text for a hidden label is skipped, so its stored wording survives. A typed
        // text is stored even while the box is unticked, and the flag set below keeps it out of
        // the legend.
        if (visible || !text.empty()) {
            _update_label_cache(id, text);
            _set_visible_label_for_id(id, text);
        }
        _set_legend_visible_for_id(id, visible);
    } else {
        const int id = button + 5;
        if (!_label_available_in_current_view(id).first) {
            currentIndex.reset();
            return;
        }
        const bool visible = _checkbox_for_id(id)->isChecked();
        if (visible || !text.empty()) {
            _update_label_cache(id, text);
        }
        // These labels have no legend flag, so hiding one means an empty text on the plot. With
        // "$L$" typed and the box unticked, the cache keeps "$L$" and the plot gets an empty
        // label.
        _set_visible_label_for_id(id, visible ? text : std::string());
    }
    // The edit has been dealt with; a pair left here would make the next reader write it again.
    currentIndex.reset();
    refresh_after_change();
}

}  // namespace pravix
