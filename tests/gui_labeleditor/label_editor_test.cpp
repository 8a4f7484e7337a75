// The label editor over a real main window.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>
#include <optional>

#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "core/text/errors.hpp"
#include "dialogs/labeleditor/label_editor_window.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/math_text.hpp"

namespace pravix {
namespace {

// Drives the label editor over a real main window and checks what it loads, inserts, previews,
// writes and undoes. Fixture tests set the main window's state first and then call open(), because
// the editor takes its texts, enabled buttons and tooltips from that state when it is built.
// Results are read back from the editor's widgets, from the canvas title and plot state, or from
// the message boxes that the scripted prompter recorded. The launcher tests put in a second
// prompter whose callback works on the dialog while graph_layout is running. The form tests need
// none of this and lay out a bare QDialog.
class LabelEditorTest : public ::testing::Test {
protected:
    // The order matters: the settings path and the prompter must be in place before the main
    // window is built, so that its constructor already runs against both.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settings::set_settings_file(dir_.filePath(QStringLiteral("settings.ini")));
        auto p = std::make_unique<ScriptedPrompter>();
        // Ownership moves into the scope on the next line, so this raw pointer is the tests' only
        // way to the recorded boxes. It dangles once scope_ is reset, so a test that swaps the
        // prompter must not use prompts_ afterwards.
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
        main_ = std::make_unique<MainWindow>();
        main_->canvas1->set_title("$Old$", 12);
    }
    // Runs in the reverse order of SetUp, so the window is destroyed while its prompter and
    // settings file still stand. It also runs when the ASSERT in SetUp fails, and resetting the
    // empty pointers is then harmless.
    void TearDown() override {
        main_.reset();
        scope_.reset();
        settings::set_settings_file(QString());
    }
    // The editor holds on to *main_, so it must die first. Callers keep the result in a local,
    // which is gone before TearDown resets the window. The select text picks the label that starts
    // out checked: "y2label" gives the Y2 button, and the default gives the title.
    std::unique_ptr<GraphWindow> open(const char* select = "default") {
        return std::make_unique<GraphWindow>(*main_, 10, QString::fromLatin1(select));
    }

    // Declared first and so destroyed last: the directory with the settings file outlives the
    // window and the prompter.
    QTemporaryDir dir_;
    ScriptedPrompter* prompts_ = nullptr;
    std::unique_ptr<ScopedPrompter> scope_;
    std::unique_ptr<MainWindow> main_;
};

// Checks that the form's sizes are computed from px and not fixed for one font size. Two values
// are needed, since a constant could pass with one.
TEST(LabelEditorForm, SizesFollowPx) {
    struct Case {
        int px;
        QSize min, max;
    };
    // The window limits are written out as numbers, while the widgets below are checked by
    // formula. With px 10 the tab widget's minimum is 130 + 120 = 250 by 125 + 100 = 225, and with
    // px 9 it is 238 by 215.
    for (const Case c : {Case{10, {640, 320}, {690, 340}}, Case{9, {611, 308}, {656, 326}}}) {
        SCOPED_TRACE(c.px);
        QDialog d;
        label_editor_form::Ui_Dialog ui;
        ui.setupUi(&d, c.px);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Dialog"));
        EXPECT_EQ(d.minimumSize(), c.min);
        EXPECT_EQ(d.maximumSize(), c.max);
        EXPECT_EQ(ui.tabWidget->minimumSize(), QSize(130 + 12 * c.px, 125 + 10 * c.px));
        EXPECT_EQ(ui.textEdit->minimumSize(), QSize(170 + 18 * c.px, 30 + 2 * c.px));
        EXPECT_EQ(ui.gridFrame->minimumSize(), QSize(170 + 18 * c.px, 125 + 10 * c.px));
        EXPECT_EQ(ui.undoButton->minimumSize(), QSize(8 * c.px, 2 * c.px));
        EXPECT_EQ(ui.writeButton->minimumSize(), QSize(7 * c.px, 2 * c.px));
        EXPECT_EQ(ui.label_7->maximumHeight(), 3 * c.px);
        EXPECT_EQ(ui.label_8->minimumSize(), QSize(12 * c.px, 3 * c.px));
        // This width and the next one are plain constants that do not follow px.
        EXPECT_EQ(ui.dataChk->maximumWidth(), 30);
        EXPECT_EQ(ui.derivButton->minimumWidth(), 140);
        EXPECT_EQ(ui.titleButton->styleSheet(),
                  QStringLiteral("QRadioButton::indicator { width: %1px; height: %1px }").arg(c.px));
        EXPECT_EQ(ui.textEdit->font().pixelSize(), c.px);
        EXPECT_EQ(ui.tabWidget->currentIndex(), 0);
        // The form only creates the combo box. The editor fills it, as the count of 35 in the
        // opening test shows.
        EXPECT_EQ(ui.symbolBox->count(), 0);
    }
}

TEST(LabelEditorForm, TextsInPlace) {
    QDialog d;
    label_editor_form::Ui_Dialog ui;
    ui.setupUi(&d, 10);
    // The common base class lets push buttons, radio buttons and check boxes share one table. The
    // two check boxes carry no text because separate labels describe them.
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {ui.titleButton, "Graph Title"},
        {ui.xAxisButton, "X Axis Label"},
        {ui.yAxisButton, "Y Axis Label"},
        {ui.yTwoButton, "Y2 Axis Label"},
        {ui.unwButton, "Unweighted Fit"},
        {ui.excButton, "Excluded Data"},
        {ui.dataButton, "Table Data"},
        {ui.fitButton, "Primary Fit"},
        {ui.derivButton, "Derivative / Integral"},
        {ui.funcButton, "Functional Bounds"},
        {ui.limButton_2, "Secondary Fit limits"},
        {ui.predButton, "Prediction Bounds"},
        {ui.limButton, "Primary Fit Limits"},
        {ui.undoButton, "Undo"},
        {ui.spaceButton, "Maths Space"},
        {ui.clearButton, "Clear"},
        {ui.redoButton, "Redo"},
        {ui.symbolButton, "Insert Symbol"},
        {ui.functionButton, "Insert Function"},
        {ui.writeButton, "Write"},
        {ui.dataChk, ""},
        {ui.funcChk, ""},
    };
    for (const auto& [b, text] : buttons) {
        EXPECT_EQ(b->text(), QString::fromUtf8(text)) << b->objectName().toStdString();
    }
    EXPECT_EQ(ui.label_7->text(), QStringLiteral("Title and Axes Labels\n(select to edit)"));
    EXPECT_EQ(ui.label_3->text(), QStringLiteral("Included\nin legend"));
    EXPECT_EQ(ui.label_6->text(), ui.label_3->text());
    EXPECT_EQ(ui.label_4->text(), QStringLiteral("Graph Legend Labels\n(select to edit)"));
    EXPECT_EQ(ui.label_8->text(), QStringLiteral("Note: Changes in this tab will not\nbe saved to file"));
    EXPECT_EQ(ui.label->text(), QStringLiteral("Symbol"));
    EXPECT_EQ(ui.label_2->text(), QStringLiteral("Function"));
    EXPECT_EQ(ui.tabWidget->tabText(0), QStringLiteral("Axes"));
    EXPECT_EQ(ui.tabWidget->tabText(1), QStringLiteral("Data Lines"));
    EXPECT_EQ(ui.tabWidget->tabText(2), QStringLiteral("Other Lines"));
}

// Checks the state right after construction: filled lists, the title loaded, and default legend
// texts in the cache.
TEST_F(LabelEditorTest, OpensOnTheTitleWithItsListsAndCache) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" Pravix - Label Editor"));
    EXPECT_EQ(w->symbolBox->count(), 35);
    EXPECT_EQ(w->symbolBox->itemText(34), QStringLiteral("∇"));
    EXPECT_EQ(w->functionBox->count(), 17);
    EXPECT_EQ(w->functionBox->currentText(), QStringLiteral("Squared"));
    EXPECT_TRUE(w->titleButton->isChecked());
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$Old$"));
    // Loading a text does not count as an edit. The index is set only when the user changes the
    // text of a selected label, so here there is nothing to write yet.
    EXPECT_FALSE(w->currentIndex.has_value());
    EXPECT_EQ(w->labelCache[2], "$Unweighted\\ Fit$");
    EXPECT_EQ(w->labelCache[4], "$Cumulative\\ Integral$");
    EXPECT_EQ(w->labelCache[5], "$Fit\\ limits$");
    EXPECT_EQ(w->labelCache[8], "$Functional\\ Bounds$");
    // The title belongs to another button group, so opening on it leaves the legend labels without
    // a selection.
    EXPECT_EQ(w->buttonGroup_2->checkedButton(), nullptr);
    // A second editor over the same window, opened while the first is still alive. The Y2 axis has
    // no label yet, so its text is empty.
    auto y2 = open("y2label");
    EXPECT_TRUE(y2->yTwoButton->isChecked());
    EXPECT_TRUE(y2->textEdit->toPlainText().isEmpty());
}

// A label that cannot be edited must be disabled and say why in its tooltip. Each block builds a
// new editor after the state has changed and drops it before the next change.
TEST_F(LabelEditorTest, ViewLockDisablesWithTheReason) {
    main_->view_mode = std::string(VIEW_MODE_BOTH);
    {
        auto w = open();
        // In Full Graph it is unclear which line a legend label would belong to, so ids 0 to 8 are
        // locked together. The title belongs to the graph and stays editable.
        for (int id = 0; id <= 8; ++id) {
            EXPECT_FALSE(w->_button_for_id(id)->isEnabled()) << id;
            EXPECT_EQ(w->_checkbox_for_id(id)->toolTip(),
                      QStringLiteral("Switch to Line 1 or Line 2 view to edit line-specific legend labels."));
        }
        EXPECT_TRUE(w->titleButton->isEnabled());
    }
    main_->view_mode = std::string(VIEW_MODE_LINE2);
    main_->c_line = 1;
    main_->dsets[1].trial = true;
    main_->dsets[1].x.reset();
    {
        auto w = open();
        EXPECT_EQ(w->fitButton->text(), QStringLiteral("Function Line"));
        EXPECT_FALSE(w->dataButton->isEnabled());
        // The line has no x values either, but the function-mode reason comes first. Once trial is
        // cleared below, the same button gives the missing data as its reason.
        EXPECT_EQ(w->dataButton->toolTip(),
                  QStringLiteral("Function Mode has no separate secondary data line label."));
        EXPECT_EQ(w->limButton_2->toolTip(),
                  QStringLiteral("Enable fit limits on the secondary line before editing this label."));
    }
    main_->dsets[1].trial = false;
    {
        auto w = open();
        EXPECT_EQ(w->fitButton->text(), QStringLiteral("Secondary Fit"));
        EXPECT_EQ(w->dataButton->toolTip(),
                  QStringLiteral("Load secondary-line data before editing this label."));
    }
    main_->view_mode = std::string(VIEW_MODE_LINE1);
    main_->c_line = 0;
    main_->dsets[0].fitted_flag = true;
    // An array that exists but is empty counts as no excluded data, so the button stays locked
    // just as it would without an array.
    main_->dsets[0].exx = Array{};
    {
        auto w = open();
        EXPECT_EQ(w->fitButton->text(), QStringLiteral("Primary Fit"));
        EXPECT_TRUE(w->dataButton->isEnabled());
        EXPECT_TRUE(w->fitButton->isEnabled());
        // An enabled button carries no reason, so a leftover tooltip would be wrong here.
        EXPECT_TRUE(w->fitButton->toolTip().isEmpty());
        EXPECT_EQ(w->excButton->toolTip(),
                  QStringLiteral("The active line has no excluded data label to edit."));
        EXPECT_EQ(w->unwButton->toolTip(),
                  QStringLiteral("Show the unweighted comparison line before editing this label."));
    }
}

// Each row gives a text, a cursor position, the kind of insertion (0 symbol, 1 function, 2 maths
// space) and the tidied result. Outside math the item brings its own dollars, so "ab" at 1 becomes
// "a$\beta$b". Inside math it is only set off by blanks, so "$ab$" at 2 becomes "$a \beta b$".
TEST_F(LabelEditorTest, SymbolInsertionTable) {
    struct Row {
        const char* before;
        int cursor;
        int stype;
        const char* item;
        const char* after;
    };
    // Several rows cover the tidying. Neighbouring math parts merge, so "$a$ $b$ c" turns into "$a
    // b$ c" before the new symbol. An unpaired dollar is closed at the end of the text, as in
    // "ab$c". A double dollar becomes a blank, and a run of line breaks becomes one blank.
    const Row rows[] = {
        {"", 0, 0, "α", "$\\alpha$"},          {"$\\alpha$", 8, 0, "β", "$\\alpha \\beta$"},
        {"$x", 2, 0, "β", "$x \\beta $"},      {"$ab$", 2, 0, "β", "$a \\beta b$"},
        {"ab", 1, 0, "β", "a$\\beta$b"},       {"", 0, 2, "", "$\\ $"},
        {"$x$", 2, 2, "", "$x \\ $"},          {"$a$ $b$ c", 9, 0, "α", "$a b$ c$\\alpha$"},
        {"ab$c", 0, 0, "α", "$\\alpha$ab$c$"}, {"x", 1, 1, "Squared", "x$^{2}$"},
        {"$$ a", 4, 0, "α", "  a$\\alpha$"},   {"a\n\nb", 4, 0, "α", "a b$\\alpha$"},
    };
    auto w = open();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.before);
        w->textEdit->setPlainText(QString::fromUtf8(r.before));
        QTextCursor c = w->textEdit->textCursor();
        // The position counts characters: 8 in "$\alpha$" is behind the closing dollar, so that
        // row starts outside math and tests the merging.
        c.setPosition(r.cursor);
        w->textEdit->setTextCursor(c);
        // A maths space takes no item from either list, so for kind 2 the row's item is unused.
        if (r.stype == 0) {
            w->symbolBox->setCurrentText(QString::fromUtf8(r.item));
        } else if (r.stype == 1) {
            w->functionBox->setCurrentText(QString::fromUtf8(r.item));
        }
        w->insert_symbol(r.stype);
        EXPECT_EQ(w->textEdit->toPlainText(), QString::fromUtf8(r.after));
        // The tidying may change text on both sides of the insertion point, and the cursor is
        // expected at the end wherever the item went in.
        EXPECT_EQ(w->textEdit->textCursor().position(), w->textEdit->toPlainText().size());
        // One undo must take back the insertion and the tidying together. If they were separate
        // steps, the text would stop at a state the user had not seen.
        w->undo();
        EXPECT_EQ(w->textEdit->toPlainText(), QString::fromUtf8(r.before));
    }
    // The flag tells whether the cursor is inside math. In "a$b" position 1 is still in front of
    // the dollar, so it is false, and position 3 is behind it, so it is true. The first member is
    // 1 in both cases.
    EXPECT_EQ(GraphWindow::is_maths(QStringLiteral("a$b"), 1), (std::pair<int, bool>(1, false)));
    EXPECT_EQ(GraphWindow::is_maths(QStringLiteral("a$b"), 3), (std::pair<int, bool>(1, true)));
}

// Runs of two or more blanks become one ASCII space, whatever mix of blank characters they
// contain. A single wide space is not a run and must survive, as the last two rows check.
TEST_F(LabelEditorTest, SymbolInsertionCollapsesEveryKindOfBlankRun) {
    struct Row {
        const char* what;
        const char* before;
        const char* after;
    };
    // Each text ends outside math, so the symbol is appended as "$\alpha$".
    const Row rows[] = {
        {"ASCII blanks", "a  b\t\tc", "a b c$\\alpha$"},
        {"em spaces", "a\u2003\u2003b", "a b$\\alpha$"},
        {"ideographic spaces", "a\u3000\u3000\u3000b", "a b$\\alpha$"},
        {"mixed", "a \u2003\u3000\tb", "a b$\\alpha$"},
        {"one em space stays", "a\u2003b", "a\u2003b$\\alpha$"},
        {"one ideographic space stays", "a\u3000b", "a\u3000b$\\alpha$"},
    };
    auto w = open();
    w->symbolBox->setCurrentText(QStringLiteral("α"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        w->textEdit->setPlainText(QString::fromUtf8(r.before));
        // setPlainText leaves the cursor at the start, where the symbol would land in front of the
        // text.
        w->textEdit->moveCursor(QTextCursor::End);
        w->insert_symbol(0);
        EXPECT_EQ(w->textEdit->toPlainText(), QString::fromUtf8(r.after));
    }
}

// Tries the ids just outside both ends of the range, and then ids 0 and 8, so a bound that is off
// by one fails here.
TEST_F(LabelEditorTest, LabelIdsOutsideZeroToEightRaise) {
    auto w = open();
    for (int id : {-1, 9}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(w->_button_for_id(id), IndexError);
        EXPECT_THROW(w->_checkbox_for_id(id), IndexError);
        EXPECT_THROW(w->_editor_button_selected_for_id(id), IndexError);
    }
    EXPECT_EQ(w->_button_for_id(0), w->dataButton);
    EXPECT_EQ(w->_button_for_id(8), w->funcButton);
    EXPECT_EQ(w->_checkbox_for_id(0), w->dataChk);
    EXPECT_EQ(w->_checkbox_for_id(8), w->funcChk);
}

// Selecting another label commits a pending edit without the Write button. The edit has to be
// written before the new label's text replaces it in the box.
TEST_F(LabelEditorTest, EditThenSelectAnotherLabelWritesTheEdit) {
    auto w = open();
    w->textEdit->clear();
    QTest::keyClicks(w->textEdit, QStringLiteral("$T$"));
    // Typing has marked the edit as pending. Without that, the selection below would have nothing
    // to write and the title check would prove little.
    ASSERT_TRUE(w->currentIndex.has_value());
    w->tabWidget->setCurrentIndex(1);
    // The click goes near the left edge, where the indicator is. The default target is the centre
    // of the widget, which can lie beyond the button's text and miss it.
    QTest::mouseClick(w->dataButton, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(main_->canvas1->title(), "$T$");
    EXPECT_TRUE(w->dataButton->isChecked());
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$Data$"));
}

// Legend visibility and label text are stored apart, so hiding an entry does not lose its wording.
TEST_F(LabelEditorTest, UntickingTheDataBoxHidesItButKeepsTheLabel) {
    auto w = open();
    ASSERT_TRUE(w->dataChk->isChecked());
    w->tabWidget->setCurrentIndex(1);
    QTest::mouseClick(w->dataChk, Qt::LeftButton, {}, QPoint(3, 3));
    // The flag is optional, so the test asks for an explicit false and not merely for a value that
    // is not true.
    EXPECT_EQ(main_->plot_state.data_line.legend_visible, std::optional<bool>(false));
    EXPECT_EQ(main_->line1.label(), "$Data$");
    EXPECT_FALSE(w->dataChk->isChecked());
    QTest::mouseClick(w->dataChk, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(main_->plot_state.data_line.legend_visible, std::optional<bool>(true));
    EXPECT_TRUE(w->dataChk->isChecked());
}

// The text is checked on each change, and writing is refused while the last check failed. The open
// brace in "\frac{a" is the error here.
TEST_F(LabelEditorTest, APreviewErrorBlocksWriting) {
    auto w = open();
    w->textEdit->setPlainText(QStringLiteral("$\\frac{a$"));
    ASSERT_TRUE(w->formError.has_value());
    QTest::mouseClick(w->writeButton, Qt::LeftButton);
    ASSERT_EQ(prompts_->boxes.size(), 1U);
    EXPECT_TRUE(prompts_->boxes[0].text.startsWith(QStringLiteral("Error in Label: ")));
    EXPECT_EQ(main_->canvas1->title(), "$Old$");
    // Markup in the label is shown as it stands.
    w->textEdit->setPlainText(QStringLiteral("<b>$\\frac{a$"));
    // Calls the write step directly, without the button, and must be refused in the same way.
    w->write_labels(true);
    EXPECT_TRUE(prompts_->boxes.back().text.contains(QStringLiteral("<b>")));
    w->textEdit->setPlainText(QStringLiteral("$\\frac{a}{b}$"));
    // A valid text clears the error by itself, so the next write goes through without the editor
    // being reopened.
    EXPECT_FALSE(w->formError.has_value());
    w->write_labels(true);
    EXPECT_EQ(main_->canvas1->title(), "$\\frac{a}{b}$");
}

// Text typed while no label is selected has no target, so it must end in a message and not in a
// write to some label.
TEST_F(LabelEditorTest, TypingWithNothingSelectedWritesNothing) {
    auto w = open();
    w->tabWidget->setCurrentIndex(2);  // no button of that page is selected
    const std::string before = main_->dsets[0].vlabel;
    QTest::keyClicks(w->textEdit, QStringLiteral("$L$"));
    // Unlike typing with a selected label, this typing leaves the index empty, and the write
    // request is turned down because of it.
    EXPECT_FALSE(w->currentIndex.has_value());
    QTest::mouseClick(w->writeButton, Qt::LeftButton);
    ASSERT_FALSE(prompts_->boxes.empty());
    EXPECT_EQ(prompts_->boxes.back().text, QStringLiteral("Select a label to edit"));
    EXPECT_EQ(prompts_->boxes.back().title, QStringLiteral("Pravix"));
    EXPECT_EQ(main_->dsets[0].vlabel, before);
}

// Follows the title through a write, a change to the X label and back, to show that its undo steps
// survive both.
TEST_F(LabelEditorTest, EachLabelKeepsItsOwnUndoHistory) {
    auto w = open();
    w->textEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(w->textEdit, QStringLiteral("x"));
    w->write_labels(true);
    EXPECT_EQ(main_->canvas1->title(), "$Old$x");
    w->xAxisButton->click();
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$X$"));
    // The shared text box must not let this undo reach into the title's history, which would put
    // "$Old$x" into the X label.
    w->undo();
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$X$"));  // a loaded text cannot be undone
    w->titleButton->click();
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$Old$x"));
    // Takes back the typed "x" although it had been written and another label was edited in
    // between.
    w->undo();
    EXPECT_EQ(w->textEdit->toPlainText(), QStringLiteral("$Old$"));
}

// The preview's text as drawn: its box on the canvas and its size.
struct DrawnText {
    QRectF box;
    double points = 0.0;
};

// Finds the first text item on the canvas that has a text and returns its box in canvas pixels, or
// nothing if there is none. Items of other kinds are skipped by the cast.
std::optional<DrawnText> drawn_preview_text(const plot::GraphCanvas& c) {
    for (int i = 0; i < c.itemCount(); ++i) {
        const auto* t = dynamic_cast<const plot::TextItem*>(c.item(i));
        if (t == nullptr || t->record().text.empty()) {
            continue;
        }
        const plot::TextRecord& r = t->record();
        // The record holds its position in axis coordinates, while the text is measured in pixels
        // relative to its anchor. The anchor is converted first so that the box can be compared
        // with the canvas rectangle.
        const QPointF anchor(c.xAxis->coordToPixel(r.x), c.yAxis->coordToPixel(r.y));
        return DrawnText{plot::text_rect(r.text, c.px(r.fontsize)).translated(anchor), r.fontsize};
    }
    return std::nullopt;
}

// A long title must be scaled down to fit the preview, and scaled back up as soon as there is
// room. The checks run inside the dialog callback, because the editor exists only while
// graph_layout is running it.
TEST_F(LabelEditorTest, ThePreviewShowsAWideTitleWholeInsideItsCanvas) {
    const std::string wide = "NIST Eckerle4: transmittance peak, $\\lambda_0 \\approx 451.5$ nm";
    main_->canvas1->set_title(wide, 12);
    const int px = main_->px;
    int runs = 0;
    // The old scope ends before the new one is built. A plain assignment would build the new one
    // first and destroy the old one after it, with both alive for a moment.
    scope_.reset();
    auto p = std::make_unique<ScriptedPrompter>(ScriptedPrompter::BoxAnswer{}, [&](QDialog& d) {
        ++runs;
        auto* w = qobject_cast<GraphWindow*>(&d);
        // EXPECT with an early return is used because ASSERT returns void and cannot stand in a
        // lambda that returns int.
        EXPECT_NE(w, nullptr);
        if (w == nullptr) {
            return int(QDialog::Rejected);
        }
        w->show();
        // Before the window is on screen its layout has not settled, and the canvas width would
        // mean nothing.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(w->textEdit->toPlainText(), QString::fromStdString(wide));
        const QRectF canvas = QRectF(w->canvas->rect());
        // This lambda returns void, so ASSERT works in it. A failure leaves only this check, and
        // the callback goes on.
        const auto check = [&](const char* what, bool scaled) {
            SCOPED_TRACE(what);
            const std::optional<DrawnText> t = drawn_preview_text(*w->canvas);
            ASSERT_TRUE(t.has_value());
            EXPECT_TRUE(QRectF(w->canvas->rect()).contains(t->box))
                << t->box.left() << " " << t->box.right() << " of " << w->canvas->width();
            if (scaled) {
                EXPECT_LT(t->points, px);
                // A lower bound on the width catches text that is shrunk too far. In a canvas 300
                // pixels wide, the text must cover more than 240.
                EXPECT_GT(t->box.width(), 0.8 * w->canvas->width()) << "scaled no further than needed";
            } else {
                EXPECT_EQ(t->points, px);
            }
        };
        // The title at the preview's own size is wider than the canvas.
        EXPECT_GT(plot::text_rect(wide, w->canvas->px(px)).width(), canvas.width());
        check("on opening", true);
        // The text is placed again whenever the canvas changes size.
        const QSize opened = w->size();
        w->resize(opened.width() + 400, opened.height());
        // The new size and the new text placement arrive through events, so they must be handled
        // before measuring.
        QCoreApplication::processEvents();
        EXPECT_LT(plot::text_rect(wide, w->canvas->px(px)).width(), w->canvas->width());
        check("in a wider window, at full size", false);
        w->resize(opened);
        QCoreApplication::processEvents();
        check("back in the narrow window", true);
        w->textEdit->setPlainText(QStringLiteral("$x$"));
        check("a short text", false);
        return int(QDialog::Rejected);
    });
    scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    main_->graph_layout(QStringLiteral("title"));
    // The checks above sit in the callback. If it did not run, they would be skipped without a
    // failure, so the count is checked too.
    EXPECT_EQ(runs, 1);
}

// Checks the way in from the main window: graph_layout must run its dialog through the prompter,
// and do so once, since the list holds a single title.
TEST_F(LabelEditorTest, LauncherRunsTheEditorThroughThePrompter) {
    QStringList titles;
    scope_.reset();
    auto p = std::make_unique<ScriptedPrompter>(ScriptedPrompter::BoxAnswer{}, [&](QDialog& d) {
        titles << d.windowTitle();
        return int(QDialog::Rejected);
    });
    scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    main_->graph_layout(QStringLiteral("xlabel"));
    EXPECT_EQ(titles, QStringList{QStringLiteral(" Pravix - Label Editor")});
}

}  // namespace
}  // namespace pravix
