// Switching lines and views, control availability, Line 2 as a whole, the
// custom-formula rules and the extension switch, on the real window.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include "window_fixture.hpp"

namespace pravix {
namespace {

// Checks that the window's two lines, its three views and its controls stay in step. Each line's
// state is in dsets[0] or dsets[1], c_line is the zero-based current line, and view_mode tells
// which view is shown. Tests fill lines with give_points, switch with the selector or swap_lines,
// or set fields and call one sync method, and then read the widgets back. The list built here
// holds the fit controls that must lock together in Full Graph. The formula and extension-factor
// rules are static functions, so their tests need no window.
std::vector<QWidget*> fit_panel(Ui::MainWindow& ui) {
    return {ui.fitType,   ui.fitOptions, ui.fitButton,  ui.customchk, ui.fnBox,   ui.trialButton, ui.fnChoose,
            ui.PreChoose, ui.sigmaBox,   ui.yweightck,  ui.compck,    ui.errorck, ui.predBox,     ui.predck,
            ui.funck,     ui.xweightck,  ui.xerrButton, ui.xminBox,   ui.xmaxBox, ui.resetButton, ui.limck};
}

// Limits are indices into the points, with the high one exclusive, and stored values may no longer
// suit the line. The x values equal their indices here, so the boxes show directly which points
// were chosen.
TEST_F(LinesWindowTest, StoredLimitsAreClampedToTheLine) {
    struct Case {
        std::int64_t low, high;
        int want_low, want_high;
        QString min_text, max_text;
    };
    // With 10 points, 12 and 15 become 8 and 10, which leaves two points in range. For 5 and 3 the
    // low limit stands and the high one is raised to 6, leaving one point. The full range 0 to 10
    // passes unchanged.
    const Case cases[] = {
        {12, 15, 8, 10, QStringLiteral("8.0000e+00"), QStringLiteral("9.0000e+00")},
        {5, 3, 5, 6, QStringLiteral("5.0000e+00"), QStringLiteral("5.0000e+00")},
        {0, 10, 0, 10, QStringLiteral("0.0000e+00"), QStringLiteral("9.0000e+00")},
    };
    for (const Case& c : cases) {
        give_points(0, 10);
        FitData& d = w().dsets[0];
        d.fitted_flag = true;
        d.fit_record.function_name = "n=2 Polynomial";
        d.fit_record.low_limit = c.low;
        d.fit_record.high_limit = c.high;
        // The target is the line already shown. The call still restores that line's stored state,
        // which is all this test needs.
        EXPECT_TRUE(w().swap_lines(false, 0, false));
        EXPECT_EQ(w().lowlim_n, c.want_low) << c.low << "," << c.high;
        EXPECT_EQ(w().highlim_n, c.want_high) << c.low << "," << c.high;
        EXPECT_EQ(w().ui->xminBox->text(), c.min_text);
        EXPECT_EQ(w().ui->xmaxBox->text(), c.max_text);
        EXPECT_EQ(w().lowline.position(), std::optional<double>(c.want_low));
        // The high limit is exclusive, so the marker stands on the point before it: for 10 it is
        // at x = 9.
        EXPECT_EQ(w().highline.position(), std::optional<double>(c.want_high - 1));
    }
}

TEST_F(LinesWindowTest, LineTwoAtStartUpIsRefused) {
    w().dataflag = false;
    w().ui->lineSelector->setCurrentIndex(1);
    EXPECT_EQ(w().c_line, 0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
    EXPECT_EQ(w().ui->lineSelector->currentIndex(), 0);
    EXPECT_EQ(w().ui->lineSelector->currentText(), QStringLiteral("Primary Line"));
}

// Each line keeps its own option flags, and a switch must load them without the boxes' handlers
// writing them into the wrong line.
TEST_F(LinesWindowTest, SwitchingRestoresEachLinesOptionBoxes) {
    give_points(0, 10);
    // Line 2 with sigma-y: its error-bar box comes back; bands are Line 1's only.
    w().dsets[1].is_ywted = true;
    w().dsets[1].errs_bounds = {false, false, true, true, false, false};
    w().ui->lineSelector->setCurrentIndex(1);
    EXPECT_EQ(w().c_line, 1);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE2);
    EXPECT_TRUE(w().ui->errorck->isChecked());
    EXPECT_FALSE(w().ui->predck->isChecked());
    EXPECT_FALSE(w().ui->predck->isEnabled());
    // Having σY values does not tick the weighting box. That follows index 0, which is false here.
    EXPECT_FALSE(w().ui->yweightck->isChecked());
    // Nothing the boxes' handlers would copy back has changed Line 1.
    EXPECT_EQ(w().dsets[0].errs_bounds, (std::array<bool, 6>{}));
    EXPECT_TRUE(w().swap_lines(false));
    EXPECT_EQ(w().c_line, 0);
    EXPECT_FALSE(w().ui->errorck->isChecked());
}

TEST_F(LinesWindowTest, FullGraphLocksTheLineControlsAndLeavingFreesThem) {
    give_points(0, 10);
    give_points(1, 6);
    w().ui->lineSelector->setCurrentIndex(2);
    EXPECT_EQ(w().view_mode, VIEW_MODE_BOTH);
    EXPECT_EQ(w().c_line, 1);  // Line 2 has points
    for (QWidget* c : fit_panel(*w().ui)) {
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    }
    // These menu entries work on one line's data or fit, so they are locked along with the panel.
    for (QAction* a : {w().ui->actionOpen, w().ui->actionEdit_Data, w().ui->actionClear_Line_2,
                       w().ui->actionSave_Fit_Data, w().ui->actionSave_Residuals, w().ui->actionSave_Fit_Info,
                       w().ui->actionSave_Integral_Data, w().ui->actionSave_Derivative_Data,
                       w().ui->actionBlank_Data_Form, w().ui->actionImport_Data}) {
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_FALSE(w().scalefitbtn->isEnabled());
    EXPECT_EQ(
        w().scalefitbtn->toolTip(),
        QStringLiteral("Switch to a single-line view to change a line's extension. Full Graph shows each "
                       "line in its own mode."));
    // The entry says where the extension can be edited, so a user is not left with a disabled
    // command and no hint.
    EXPECT_EQ(w().editExtensionAction->text(), QStringLiteral("Edit extension in single-line view"));
    EXPECT_FALSE(w().editExtensionAction->isEnabled());

    w().ui->lineSelector->setCurrentIndex(0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
    EXPECT_EQ(w().c_line, 0);
    // The casts give the list one element type. Pointers to different widget classes would not
    // deduce a common type in this loop.
    for (QWidget* c : {static_cast<QWidget*>(w().ui->fitOptions), static_cast<QWidget*>(w().ui->fitButton),
                       static_cast<QWidget*>(w().ui->fnChoose), static_cast<QWidget*>(w().ui->xminBox),
                       static_cast<QWidget*>(w().ui->limck), static_cast<QWidget*>(w().ui->xerrButton)}) {
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    }
    EXPECT_TRUE(w().ui->actionClear_Line_2->isEnabled());
    EXPECT_TRUE(w().ui->actionImport_Data->isEnabled());
    EXPECT_EQ(w().editExtensionAction->text(), QStringLiteral("Edit Primary Line Extension..."));
    EXPECT_TRUE(w().scalefitbtn->isEnabled());
    // The button names what a press would do and not the present state. The extension is on, so it
    // offers to turn it off.
    EXPECT_EQ(w().scalefitbtn->text(), QStringLiteral("Fit to Data"));
    EXPECT_EQ(
        w().scalefitbtn->toolTip(),
        QStringLiteral("Currently extending the fit beyond the data. Press to fit to the data range. Use the "
                       "menu arrow to edit the current line extension."));
}

// Without a target the call goes to the other line, and the view follows the current line both
// ways.
TEST_F(LinesWindowTest, SwapWithoutTargetTwiceComesBack) {
    give_points(0, 10);
    give_points(1, 10);
    EXPECT_TRUE(w().swap_lines(false));
    EXPECT_EQ(w().c_line, 1);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE2);
    EXPECT_TRUE(w().swap_lines(false));
    EXPECT_EQ(w().c_line, 0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
}

TEST_F(LinesWindowTest, FullGraphAskedForWithAFunctionLineShowsLineTwo) {
    give_points(0, 10);
    w().dsets[1].trial = true;
    // The handler is called directly, so the selector has not moved by itself. Its index must
    // still end at 1, to match the view that was really chosen.
    w().line_selector_changed(2);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE2);
    EXPECT_EQ(w().c_line, 1);
    EXPECT_EQ(w().ui->lineSelector->currentIndex(), 1);
}

TEST_F(LinesWindowTest, FullGraphWithEmptyLineTwoKeepsLineOneCurrent) {
    give_points(0, 10);
    w().ui->lineSelector->setCurrentIndex(2);
    EXPECT_EQ(w().view_mode, VIEW_MODE_BOTH);
    EXPECT_EQ(w().c_line, 0);
}

TEST_F(LinesWindowTest, LineTwoWithoutAProjectTakesNoNewDataFromForms) {
    give_points(0, 10);
    w().swap_lines(false, 1);
    ASSERT_EQ(w().c_line, 1);
    EXPECT_FALSE(w().ui->actionBlank_Data_Form->isEnabled());
    EXPECT_FALSE(w().ui->actionImport_Data->isEnabled());
    EXPECT_TRUE(w().ui->actionOpen->isEnabled());
    EXPECT_TRUE(w().ui->actionEdit_Data->isEnabled());
    give_points(1, 4);
    w().projname = "/p/a.pxp";
    // Setting the project name is a plain assignment that no control notices, so the sync has to
    // be asked for.
    w()._sync_control_availability();
    EXPECT_TRUE(w().ui->actionImport_Data->isEnabled());
}

// Covers both directions between the option boxes and the flags: boxes set silently, and flags
// copied from the boxes.
TEST_F(LinesWindowTest, OptionBoxesAndFlags) {
    w().dsets[0].errs_bounds = {true, false, true, false, false, false};
    // What counts is whether a value is present and not what it is, so 0 checks the first box. The
    // list of values is shorter than the list of boxes, which leaves the third without one.
    w().set_checked_silently({w().ui->yweightck, w().ui->compck, w().ui->errorck}, {0, std::nullopt});
    EXPECT_TRUE(w().ui->yweightck->isChecked());
    EXPECT_FALSE(w().ui->compck->isChecked());   // None unchecks
    EXPECT_FALSE(w().ui->errorck->isChecked());  // no value: kept as it was
    // The flags now differ from the boxes on purpose: index 2 is true while its box is unchecked.
    // This shows that no handler ran.
    EXPECT_EQ(w().dsets[0].errs_bounds, (std::array<bool, 6>{true, false, true, false, false, false}));

    // While this flag is set, the handler copies nothing, so ticking the box does not reach index
    // 4.
    w().checkflag = true;
    w().ui->funck->setChecked(true);
    EXPECT_FALSE(w().dsets[0].errs_bounds[4]);
    w().checkflag = false;
    w().ui->predck->setChecked(true);  // one change copies all six boxes
    // The one change also brings in index 4, ticked earlier while copying was off, and clears
    // index 2, whose box is unchecked.
    EXPECT_EQ(w().dsets[0].errs_bounds, (std::array<bool, 6>{true, false, false, true, true, false}));
}

// With drawing off, the switch still changes and the short lock still starts, but the open project
// is not marked as changed.
TEST_F(LinesWindowTest, SwitchChangeWhileDrawingIsOffTouchesNothingElse) {
    w().projname = "/p/a.pxp";
    w().needsave = false;
    w().plotoff = true;
    w().scale_to_fit(false);
    EXPECT_FALSE(w().scalefit);
    EXPECT_FALSE(w().needsave);
    EXPECT_TRUE(w().scalefit_busy);
    // Waits with the event loop running, because the lock is released by an event. A plain sleep
    // would leave it set.
    QTest::qWait(300);
    EXPECT_FALSE(w().scalefit_busy);
    w().plotoff = false;
}

// The button is checked while the panel is hidden, so its text offers the opposite action. Full
// Graph hides the panel and remembers how it was before.
TEST_F(LinesWindowTest, ResidualPanelClosesInFullGraphAndComesBack) {
    give_points(0, 10);
    ASSERT_FALSE(w().ui->residsButton->isChecked());
    w().ui->lineSelector->setCurrentIndex(2);
    EXPECT_TRUE(w().ui->residsButton->isChecked());
    EXPECT_EQ(w().ui->residsButton->text(), QStringLiteral("Show Residuals"));
    w()._sync_mode_ui();  // a second sync keeps the first remembered state
    w().ui->lineSelector->setCurrentIndex(0);
    EXPECT_FALSE(w().ui->residsButton->isChecked());
    EXPECT_EQ(w().ui->residsButton->text(), QStringLiteral("Hide Residuals"));
}

TEST_F(LinesWindowTest, FunctionModeSwitchesOffTheRangeAndBandControls) {
    give_points(0, 10);
    {
        // The blocker keeps the button's own handler from running, so the result below comes from
        // the sync alone. It ends with the block, before that call.
        const QSignalBlocker block(w().ui->trialButton);
        w().ui->trialButton->setChecked(true);
    }
    w()._sync_control_availability();
    for (QWidget* c : {static_cast<QWidget*>(w().ui->predBox), static_cast<QWidget*>(w().ui->predck),
                       static_cast<QWidget*>(w().ui->funck), static_cast<QWidget*>(w().ui->xminBox),
                       static_cast<QWidget*>(w().ui->xmaxBox), static_cast<QWidget*>(w().ui->resetButton),
                       static_cast<QWidget*>(w().ui->limck)}) {
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    }
    // Function mode takes away only what needs a fitted range or bands. The fit and x-error
    // buttons stay usable.
    EXPECT_TRUE(w().ui->fitButton->isEnabled());
    EXPECT_TRUE(w().ui->xerrButton->isEnabled());
}

TEST_F(LinesWindowTest, XErrorsOfLineTwoLockTheFitType) {
    give_points(0, 10);
    give_points(1, 10);
    w().dsets[1].xerr_enabled = true;
    w().swap_lines(false, 1);
    EXPECT_EQ(w().ui->fitType->currentIndex(), 2);
    EXPECT_FALSE(w().ui->fitType->isEnabled());
    EXPECT_TRUE(w().ui->xerrButton->isChecked());
    w().swap_lines(false, 0);
    EXPECT_TRUE(w().ui->fitType->isEnabled());
    EXPECT_EQ(w().ui->fitType->currentIndex(), 0);
}

// A stored fit type outside the list falls back to the first entry, as 7 does here, and a missing
// record puts the sigma choice back to its first entry.
TEST_F(LinesWindowTest, StoredFitTypeAndSigmaComeBack) {
    FitRecord rec;
    rec.fit_type = 7;
    w()._restore_fit_controls(&rec);
    EXPECT_EQ(w().ui->fitType->currentIndex(), 0);
    rec.fit_type = 1;
    rec.absolute_sigma = true;
    w()._restore_fit_controls(&rec);
    EXPECT_EQ(w().ui->fitType->currentIndex(), 1);
    EXPECT_EQ(w().ui->sigmaBox->currentIndex(), 1);
    w()._restore_fit_controls(nullptr);
    EXPECT_EQ(w().ui->sigmaBox->currentIndex(), 0);
}

// Only the extension is cut from the title, and the directory stays, so "/p/run1.pxp" shows as
// "/p/run1".
TEST_F(LinesWindowTest, TitleNamesTheProjectWithoutItsExtension) {
    w().projname = "/p/run1.pxp";
    w().swap_lines(false, 0);
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = /p/run1"));
    w().projname.clear();
    // The file name of the line is cleared as well, so that neither name is left to appear after
    // the equals sign.
    w().dsets[0].filename.clear();
    w().swap_lines(false, 0);
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = "));
}

// Looking at another line is not a change to the project, so the selector leaves the save flag
// alone. A call with the default arguments does set it.
TEST_F(LinesWindowTest, SelectorSwitchesLeaveNeedsaveAndDefaultSwapSetsIt) {
    give_points(0, 10);
    give_points(1, 10);
    w().projname = "/p/run1.pxp";
    w().needsave = false;
    w().ui->lineSelector->setCurrentIndex(1);
    w().ui->lineSelector->setCurrentIndex(0);
    EXPECT_FALSE(w().needsave);
    w().swap_lines();
    EXPECT_TRUE(w().needsave);
}

TEST_F(LinesWindowTest, ClearLineTwoWithAProjectMarksItChanged) {
    give_points(0, 10);
    give_points(1, 10);
    w().projname = "/p/run1.pxp";
    // Values that differ from each other show below that the emptied line takes over the window's
    // margins, and that left and right are not swapped.
    w().lmargin = 4.0;
    w().rmargin = 7.0;
    w().swap_lines(false, 1);
    w().ui->textEdit_3->setPlainText(QStringLiteral("report"));
    w().needsave = false;
    w().ui->actionClear_Line_2->trigger();
    EXPECT_TRUE(w().needsave);
    EXPECT_EQ(w().c_line, 0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
    EXPECT_TRUE(w().ui->textEdit_3->toPlainText().isEmpty());
    EXPECT_FALSE(w().dsets[1].x.has_value());
    EXPECT_EQ(w().dsets[1].left_margin, 4.0);
    EXPECT_EQ(w().dsets[1].right_margin, 7.0);
    EXPECT_EQ(w().fitline2.label(), "$Fit2$");
    EXPECT_FALSE(w().ui->actionClear_Line_2->isEnabled());

    w().needsave = false;
    // Clearing an empty line changes nothing in the project, so even a call that asks for the mark
    // must leave the flag alone.
    w().clear_line2(true);  // already empty
    EXPECT_FALSE(w().needsave);
    give_points(1, 10);
    w().clear_line2(false);  // the form reset's call
    EXPECT_FALSE(w().needsave);
}

TEST_F(LinesWindowTest, CopyFitToLineOneIsDeepAndUnfitted) {
    give_points(0, 10);
    give_points(1, 10);
    FitData& two = w().dsets[1];
    two.fitted_flag = true;
    two.fit_record.function_name = "exp(k*x)";
    two.fit_record.custom_function = "exp(k*x)";
    two.fit_record.fit_type = 1;
    two.fit_record.absolute_sigma = true;
    two.fit_record.low_limit = 2;
    two.fit_record.fitted_parameters = Array{0.5};
    two.coeffs = {Number{2.5}};
    two.bounds = OptBounds{};
    two.nparams = 1;
    w().fitline.set_data(Array{1, 2}, Array{3, 4});
    w().copy_fitinfo();
    const FitData& one = w().dsets[0];
    EXPECT_EQ(one.fit_record.function_name, "exp(k*x)");
    EXPECT_FALSE(one.fit_record.low_limit || one.fit_record.high_limit || one.fit_record.fitted_parameters);
    EXPECT_FALSE(one.fitted_flag);
    EXPECT_EQ(one.nparams, 1);
    EXPECT_EQ(one.coeffs, two.coeffs);
    EXPECT_TRUE(w().fitline.x().empty());
    EXPECT_EQ(w().ui->fitType->currentIndex(), 1);
    EXPECT_EQ(w().ui->fnBox->toPlainText(), QStringLiteral("exp(k*x)"));
    EXPECT_EQ(w().customfn, "exp(k*x)");
    EXPECT_TRUE(messages().contains(QStringLiteral("Function and coefficients copied to Line 1")));
    two.coeffs = {Number{9.0}};
    EXPECT_EQ(w().dsets[0].coeffs, (std::vector<Number>{Number{2.5}}));
}

TEST_F(LinesWindowTest, NoPaneMenuWhileLineTwoHasNoFit) {
    w()._show_context_menu(QPoint(1, 1));
    EXPECT_TRUE(prompts_->menus.empty());
    w().dsets[1].fitted_flag = true;
    w()._show_context_menu(QPoint(1, 1));
    ASSERT_EQ(prompts_->menus.size(), 1u);
    EXPECT_TRUE(prompts_->menus[0].contains(QStringLiteral("Copy fit to Line 1")));
}

// The whole trimmed label has to match, so "  a*x+b  " passes while "Voigt*x", which only starts
// like a function name, does not. Blank text names no function.
TEST(CustomFormulaRules, BuiltInLabels) {
    struct Case {
        std::string name;
        bool want;
    };
    const Case cases[] = {
        {"a", true},         {"  a*x+b  ", true}, {"n=7 Lorentzian", true}, {"Power Resonance", true},
        {"gaussian", false}, {"", false},         {"   ", false},           {"Voigt*x", false},
        {"exp(k*x)", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(MainWindow::_is_builtin_function_label(c.name), c.want) << c.name;
    }
}

// A name that is not a built-in label is itself the formula and wins over the custom field, so
// "a*x^3" is kept beside another formula. With a built-in name, the custom field counts only if it
// differs from the default formula, and it is trimmed.
TEST(CustomFormulaRules, FormulaOfARecord) {
    struct Case {
        std::string name, custom, want;
    };
    const Case cases[] = {
        {"a*x^3+b", "", "a*x^3+b"},
        {"n=2 Polynomial", "a*x^2+b*x+c", ""},
        {"a*x^3", "a*x^2+b*x+c", "a*x^3"},
        {"", "a*x^2+b*x+c", "a*x^2+b*x+c"},
        {"n=3 Gaussian", "  exp(k*x)  ", "exp(k*x)"},
        {"a*x^2+b*x+c", "a*x^2+b*x+c", "a*x^2+b*x+c"},
        {"n=3 Gaussian", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainWindow::_custom_function_for_record(c.name, c.custom), c.want)
            << c.name << "|" << c.custom;
    }
    FitRecord gauss;
    gauss.function_name = "n=3 Gaussian";
    // The text box needs something to show, so where the record rule yields nothing, or there is
    // no record, this variant returns the default formula.
    EXPECT_EQ(MainWindow::_custom_function_for_ui(nullptr), "a*x^2+b*x+c");
    EXPECT_EQ(MainWindow::_custom_function_for_ui(&gauss), "a*x^2+b*x+c");
}

// A factor must be greater than zero, and anything else becomes 10. NaN falls out as well, but
// positive infinity is kept, both as a number and as text, because it has a use: no extension on
// that side.
TEST(ExtensionFactor, OnlyPositiveNumbersAreUsable) {
    struct Case {
        QVariant value;
        double want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{QVariant(QStringLiteral("5")), 5.0},
                          {QVariant(0), 10.0},
                          {QVariant(-2), 10.0},
                          {QVariant(), 10.0},
                          {QVariant(QStringLiteral("abc")), 10.0},
                          {QVariant(std::nan("")), 10.0},
                          {QVariant(inf), inf},
                          {QVariant(QStringLiteral("inf")), inf},
                          {QVariant(-inf), 10.0},
                          {QVariant(QStringLiteral("-inf")), 10.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MainWindow::_safe_extension_factor(c.value), c.want) << c.value.toString().toStdString();
    }
}

// The extension is the data range divided by the factor. With a range of 10, a factor of 10 adds 1
// and a factor of 5 adds 2, so the limits move to -1 and -2. An infinite factor adds 0, and the
// axis ends at the data.
TEST_F(LinesWindowTest, AnInfiniteFactorDrawsNoExtensionOnItsSide) {
    give_points(0, 11);  // x from 0 to 10
    w().scalefit = true;
    struct Case {
        double left, right;  // Line 1's factors
        std::pair<double, double> xlim;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{10.0, 10.0, {-1.0, 11.0}}, {inf, 10.0, {0.0, 11.0}}, {5.0, inf, {-2.0, 10.0}}};
    for (const Case& c : cases) {
        w().dsets[0].left_margin = c.left;
        w().dsets[0].right_margin = c.right;
        w().replot(true);
        EXPECT_DOUBLE_EQ(w().canvas1->xlim().first, c.xlim.first) << c.left;
        EXPECT_DOUBLE_EQ(w().canvas1->xlim().second, c.xlim.second) << c.right;
    }
}

// A press locks the switch for a short time, so that a double click does not turn it off and on
// again.
TEST_F(LinesWindowTest, TwoPressesWithinTheLockChangeTheSwitchOnce) {
    ASSERT_TRUE(w().scalefit);
    w().scalefitbtn->click();
    EXPECT_FALSE(w().scalefit);
    EXPECT_FALSE(w().scalefitbtn->isEnabled());
    EXPECT_EQ(w().scalefitbtn->text(), QStringLiteral("Extend Fit"));
    // A disabled button takes no clicks, so the handler is called directly to show that it checks
    // the lock itself.
    w()._toggle_scalefit();  // still locked
    EXPECT_FALSE(w().scalefit);
    QTest::qWait(300);
    EXPECT_TRUE(w().scalefitbtn->isEnabled());
    // The switch is already off. A request without a change must not lock the button, or repeated
    // calls would block the user for nothing.
    w().scale_to_fit(false);  // no change: no lock
    EXPECT_FALSE(w().scalefit_busy);
}

// The function line has no extension of its own to edit, so the action is locked and its text says
// which line it follows.
TEST_F(LinesWindowTest, FunctionLineExtensionFollowsLineOne) {
    give_points(0, 10);
    w().dsets[1].trial = true;
    // The fields are set directly and not through swap_lines, so each sync call below is tested by
    // itself.
    w().c_line = 1;
    w().view_mode = VIEW_MODE_LINE2;
    w()._sync_scalefit_button_ui();
    EXPECT_EQ(w().editExtensionAction->text(),
              QStringLiteral("Function Line follows Primary Line extension"));
    EXPECT_FALSE(w().editExtensionAction->isEnabled());
    w()._sync_line_selector();
    EXPECT_EQ(w().ui->lineSelector->itemText(1), QStringLiteral("Function Line"));
    // A combo box has no call to disable one entry, so the state is read from its item model.
    // Entry 2 is Full Graph, which a function line does not allow.
    auto* model = qobject_cast<QStandardItemModel*>(w().ui->lineSelector->model());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->item(2)->isEnabled());
}

TEST_F(LinesWindowTest, LimitLinePairsAndTheirDisplay) {
    EXPECT_EQ(w()._limit_lines_for_dataset(1).first, &w().lowline2);
    EXPECT_EQ(w()._limit_lines_for_dataset(0).second, &w().highline);
    EXPECT_EQ(w()._limit_lines_for_dataset(5).first, &w().lowline);
    give_points(0, 5);
    w().dsets[0].fit_record.low_limit = 2;
    // The line has 5 points, so 7 is cut to 5. As the high limit is exclusive, the box shows the x
    // of point 4, which is 4.
    w().dsets[0].fit_record.high_limit = 7;
    EXPECT_TRUE(w()._restore_saved_limit_display_for_dataset(0));
    EXPECT_EQ(w().lowlim_n, 2);
    EXPECT_EQ(w().highlim_n, 5);
    EXPECT_EQ(w().ui->xmaxBox->text(), QStringLiteral("4.0000e+00"));
    w().dsets[0].fit_record.high_limit.reset();
    // A value that differs from the stored limit of 2 shows that the refused restore left the
    // field as it was. Both limits must be stored, and one alone is not enough.
    w().lowlim_n = 1;
    EXPECT_FALSE(w()._restore_saved_limit_display_for_dataset(0));
    EXPECT_EQ(w().lowlim_n, 1);
    EXPECT_FALSE(w()._restore_limit_display_for_dataset(1));  // Line 2 has no points

    w().dsets[0].vlines = true;
    give_points(1, 5);
    w().dsets[1].vlines = true;
    // In Full Graph each line's own setting decides, so both pairs can show at once. A function
    // line shows none, even with its setting on.
    w().view_mode = VIEW_MODE_BOTH;
    EXPECT_TRUE(w()._show_limit_lines_for_dataset(0));
    EXPECT_TRUE(w()._show_limit_lines_for_dataset(1));
    w().dsets[1].trial = true;
    EXPECT_FALSE(w()._show_limit_lines_for_dataset(1));
}

}  // namespace
}  // namespace pravix
