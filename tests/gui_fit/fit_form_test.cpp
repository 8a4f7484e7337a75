// New and Clear Form with their save question, the cleaned forms for
// opening and loading, and the option boxes and Function Mode.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextEdit>

#include "fit_fixture.hpp"

namespace pravix {
namespace {

// Checks what a reset keeps and what it empties, then how the option boxes, Function Mode and the
// spline run change the window's state. The reset tests start from these five points, loaded and
// fitted with a straight line, so there is something unsaved to ask about. From there they either
// trigger the menu actions, where box_answer_ picks the button and save_project_hook stands for
// the save, or call reset_form directly with 1 for opening a project or 2 for loading data. The
// other tests start from a fresh window and bring in data through load().
const Array kX{1, 2, 3, 4, 5};
const Array kY{2.1, 3.9, 6.2, 7.8, 10.1};

// Starts each test with unsaved work. The base SetUp comes first because it creates the window,
// and the fit comes last because it needs the family and the points. If the fit leaves needsave
// unset, the ASSERT fails and the test body is skipped, as the save question would not come up.
// The two helpers describe the opposite outcomes of a reset: everything kept, or the start-up
// state.
class FormResetTest : public FitWindowTest {
protected:
    void SetUp() override {
        FitWindowTest::SetUp();
        ui().fnChoose->setCurrentIndex(1);
        load(kX, kY);
        ui().fitButton->click();
        ASSERT_TRUE(w().needsave);
    }
    // The form still holds the loaded, fitted line.
    void expect_untouched() {
        EXPECT_EQ(w().dsets[0].x, kX);
        EXPECT_TRUE(w().dsets[0].fitted_flag);
        EXPECT_TRUE(w().needsave);
        EXPECT_FALSE(w().nofit);
        EXPECT_TRUE(w().dataflag);
        EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
        EXPECT_FALSE(ui().textEdit->toPlainText().isEmpty());
        // An early return after a cancelled question must not leave the window with its painting
        // switched off.
        EXPECT_TRUE(w().updatesEnabled());
    }
    void expect_empty_form() {
        ASSERT_TRUE(w().dsets[0].x.has_value());
        EXPECT_EQ(w().dsets[0].x->size(), 100u);
        EXPECT_EQ(w().dsets[0].x->back(), 1.0);
        EXPECT_EQ(*w().dsets[0].y, Array(100, 0.0));
        EXPECT_FALSE(w().dsets[1].x.has_value());
        EXPECT_FALSE(w().needsave);
        EXPECT_FALSE(w().modified);
        EXPECT_TRUE(w().nofit);
        EXPECT_FALSE(w().dataflag);
        EXPECT_FALSE(w().plotoff);
        // No marker and no line style keep the placeholder points out of sight.
        EXPECT_EQ(w().line1.resolved_marker(), plot::MarkerShape::none);
        EXPECT_EQ(w().line1.linestyle(), "None");
        EXPECT_EQ(ui().fnChoose->currentIndex(), 0);
        EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=2 Polynomial"));
        EXPECT_EQ(w().customfn, "a*x^2+b*x+c");
        EXPECT_EQ(ui().xminBox->text(), QStringLiteral("0.0000e+00"));
        EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("1.0000e+00"));
        EXPECT_EQ(w().lowlim_n, 0);
        // The index limits span all the placeholder points, 0 to 100.
        EXPECT_EQ(w().highlim_n, 100);
        EXPECT_TRUE(ui().textEdit->toPlainText().isEmpty());
        EXPECT_FALSE(ui().trialButton->isEnabled());
        EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix"));
        EXPECT_TRUE(w().updatesEnabled());
    }
};

TEST_F(FormResetTest, QuestionNamesSaveAsWithoutAProject) {
    box_answer_.clear();  // Escape or the title-bar button
    ui().actionClear_Form->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const BoxRecord& box = prompts_->boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Pravix"));
    EXPECT_EQ(box.text, QStringLiteral("Save As Project Before Continuing?"));
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Discard")}));
    EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
    EXPECT_TRUE(box.has_parent);
    EXPECT_EQ(box.font_pixel_size, w().px);
    expect_untouched();

    // A project name changes just the wording, from Save As to Save. Dismissing the box counts as
    // a cancel in both cases, so the form stays.
    w().projname = "/tmp/some.pxp";
    ui().actionClear_Form->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 2u);
    EXPECT_EQ(prompts_->boxes[1].text, QStringLiteral("Save Project Before Continuing?"));
    expect_untouched();
}

TEST_F(FormResetTest, SaveThatDoesNotWriteKeepsTheForm) {
    int saves = 0;
    // Returning false reports that nothing was written. The discard must then be called off, or
    // the unsaved fit would be lost.
    w().save_project_hook = [&saves] {
        ++saves;
        return false;
    };
    box_answer_ = QStringLiteral("Save");
    ui().actionClear_Form->trigger();
    EXPECT_EQ(saves, 1);
    expect_untouched();

    // New still opens the data editor after a save that did not complete.
    const qsizetype before = prompts_->dialogs.size();
    // New asks the same question and its save fails too, yet it goes on to the editor. With no
    // dialog answer queued the fixture rejects that editor, so the old line has to be intact
    // afterwards.
    ui().actionNew->trigger();
    expect_untouched();
    ASSERT_EQ(prompts_->dialogs.size(), before + 1);
    EXPECT_EQ(prompts_->dialogs.back(), QStringLiteral(" Pravix - Data Input Form"));
}

TEST_F(FormResetTest, DiscardOrAWrittenSaveEmptiesTheForm) {
    // Set by hand so that the check for a cleared flag has something to prove.
    w().modified = true;
    box_answer_ = QStringLiteral("Discard");
    ui().actionClear_Form->trigger();
    expect_empty_form();

    // No unsaved changes: no question at all.
    const auto asked = prompts_->boxes.size();
    ui().actionClear_Form->trigger();
    EXPECT_EQ(prompts_->boxes.size(), asked);
    expect_empty_form();

    load(kX, kY);
    // No fit runs after this second load, so the unsaved state is set directly to bring the
    // question back.
    w().needsave = true;
    // Returning true reports a finished save, after which Clear Form goes on just as it does after
    // Discard.
    w().save_project_hook = [] { return true; };
    box_answer_ = QStringLiteral("Save");
    ui().actionClear_Form->trigger();
    expect_empty_form();
}

TEST_F(FormResetTest, FormForLoadingKeepsTheFunctionAndDropsExcludedPoints) {
    // Side arrays of the old points, planted because load() does not fill them. They belong to the
    // data being replaced and must not carry over to the next load.
    w().dsets[0].exx = Array{9.0};
    w().dsets[0].exy = Array{9.0};
    w().dsets[0].delx = Array{8.0};
    ui().yweightck->setChecked(true);
    w().projname = "/tmp/kept.pxp";
    w().reset_form(2);
    EXPECT_EQ(w().dsets[0].x, kX);
    EXPECT_FALSE(w().dsets[0].exx.has_value());
    EXPECT_FALSE(w().dsets[0].delx.has_value());
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    EXPECT_EQ(w().projname, "/tmp/kept.pxp");
    EXPECT_FALSE(ui().yweightck->isChecked());
    EXPECT_EQ(w().line1.resolved_marker(), plot::MarkerShape::point);
    // The boxes go to the 0 to 1 range although the line still holds x from 1 to 5. They use fixed
    // notation here, where Clear Form writes 0.0000e+00.
    EXPECT_EQ(ui().xminBox->text(), QStringLiteral("0.0000"));
    EXPECT_EQ(ui().xmaxBox->text(), QStringLiteral("1.0000"));
    EXPECT_TRUE(w().nofit);
    EXPECT_FALSE(w().dataflag);
    // There was unsaved work from SetUp, so this shows that reset_form itself asks nothing: the
    // question has to come before the call.
    EXPECT_TRUE(prompts_->boxes.empty());

    // Mode 1 goes further than mode 2: the function choice, project name, current line and view
    // also return to their start.
    w().reset_form(1);
    EXPECT_EQ(ui().fnChoose->currentIndex(), 0);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=2 Polynomial"));
    EXPECT_TRUE(w().projname.empty());
    EXPECT_EQ(w().c_line, 0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
}

// A form made ready for a project from the spline family, whose choice
// blanks every option: the boxes follow the catalogue's first family as in a
// new window.
TEST_F(FormResetTest, FormForAProjectFromTheSplineShowsTheStartUpOptions) {
    // An untouched second window serves as the reference, so the expected states need not be
    // listed here.
    MainWindow fresh;
    // Uncertainties are loaded so that the options differ from start-up before the spline blanks
    // them.
    load(kX, kY, Array(kX.size(), 0.2));
    ui().fnChoose->setCurrentIndex(6);
    ASSERT_FALSE(ui().predck->isEnabled());
    w().reset_form(1);
    EXPECT_EQ(ui().fnChoose->currentIndex(), 0);
    for (const char* name : {"yweightck", "compck", "errorck", "predck", "funck", "xweightck", "sigmaBox",
                             "fitType", "trialButton", "fitButton"}) {
        const QWidget* now = w().findChild<QWidget*>(QString::fromLatin1(name));
        const QWidget* start = fresh.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(now != nullptr && start != nullptr) << name;
        EXPECT_EQ(now->isEnabled(), start->isEnabled()) << name;
        // Only buttons have a tick and a text to compare; for a combo box such as sigmaBox the
        // enabled state is the whole check.
        if (const auto* box = qobject_cast<const QAbstractButton*>(now)) {
            EXPECT_EQ(box->isChecked(), qobject_cast<const QAbstractButton*>(start)->isChecked()) << name;
            EXPECT_EQ(box->text(), qobject_cast<const QAbstractButton*>(start)->text()) << name;
        }
    }
}

TEST_F(FormResetTest, OpeningDeletesOnlyThisSessionsLineFiles) {
    const QString ours = w().private_data_folder() + QStringLiteral("/line-1.pxt");
    const QString theirs = dir_.filePath(QStringLiteral("users.txt"));
    for (const QString& path : {ours, theirs}) {
        // The QFile is destroyed at the end of each pass, which closes it, so both files are
        // complete on disk before a reset looks at them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\t2\n");
    }
    // Both paths are listed, so being in the list is not enough for deletion: the file must also
    // lie in this session's private folder.
    w().pxtlist = {ours, theirs};
    w().reset_form(2);
    EXPECT_TRUE(QFile::exists(ours));
    w().reset_form(1);
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_TRUE(QFile::exists(theirs));
    // The list keeps both entries, including the one whose file is gone.
    EXPECT_EQ(w().pxtlist.size(), 2);
}

TEST_F(FitWindowTest, OptionBoxesFollowTheLinesUncertainties) {
    // Start-up: nothing to weight, Function Mode unavailable.
    EXPECT_FALSE(ui().trialButton->isEnabled());
    for (QWidget* off : std::initializer_list<QWidget*>{ui().yweightck, ui().compck, ui().errorck,
                                                        ui().xweightck, ui().sigmaBox}) {
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    }
    EXPECT_TRUE(ui().predck->isEnabled());
    EXPECT_TRUE(ui().funck->isEnabled());
    EXPECT_TRUE(ui().fitType->isEnabled());

    load(kX, kY, Array(5, 0.2));
    ui().yweightck->setChecked(true);
    // Run again after the tick: refreshing the options must not clear a box that is still
    // available.
    w().weight_checked();
    EXPECT_TRUE(ui().yweightck->isEnabled());
    EXPECT_TRUE(ui().yweightck->isChecked());
    EXPECT_TRUE(ui().compck->isEnabled());
    EXPECT_TRUE(ui().errorck->isEnabled());
    EXPECT_TRUE(ui().sigmaBox->isEnabled());
    // Only y uncertainties were loaded, so weighting by x stays off.
    EXPECT_FALSE(ui().xweightck->isEnabled());
    EXPECT_TRUE(ui().trialButton->isEnabled());

    // The spline family blanks every option and the line's flags.
    ui().fnChoose->setCurrentIndex(6);
    for (QCheckBox* box :
         {ui().yweightck, ui().compck, ui().errorck, ui().predck, ui().funck, ui().xweightck}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    EXPECT_EQ(w().dsets[0].errs_bounds, (std::array<bool, 6>{}));
    EXPECT_EQ(ui().fitButton->text(), QStringLiteral("Run Fit"));
}

TEST_F(FitWindowTest, FunctionModeOnAndOffAgain) {
    load(kX, kY);
    // Entering Function Mode from the spline is the hard case, since that family is not offered
    // there and the chooser has to move to another.
    ui().fnChoose->setCurrentIndex(6);
    ui().trialButton->click();
    EXPECT_EQ(ui().fnChoose->currentIndex(), 0);  // no spline in Function Mode
    // Families are switched off one by one through their items, which needs the chooser's model to
    // be a QStandardItemModel.
    auto* families = qobject_cast<QStandardItemModel*>(ui().fnChoose->model());
    ASSERT_NE(families, nullptr);
    EXPECT_FALSE(families->item(6)->isEnabled());
    EXPECT_FALSE(ui().fitType->isEnabled());
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE2);

    ui().fitButton->click();  // "Plot"
    EXPECT_TRUE(w().dsets[1].fitted_flag);
    ui().trialButton->click();
    EXPECT_FALSE(w().dsets[1].trial);
    EXPECT_FALSE(w().dsets[1].fitted_flag);
    EXPECT_TRUE(w().fitline2.x().empty());
    EXPECT_EQ(w().fitline2.label(), "$Fit2$");
    EXPECT_TRUE(ui().textEdit_3->toPlainText().isEmpty());
    EXPECT_EQ(w().c_line, 0);
    EXPECT_TRUE(families->item(6)->isEnabled());
    EXPECT_EQ(ui().fitButton->text(), QStringLiteral("Run Fit"));
    EXPECT_EQ(ui().fitOptions->text(), QStringLiteral("Fitting Coefficients"));
}

}  // namespace
}  // namespace pravix

namespace pravix {
namespace {

TEST_F(FitWindowTest, OptionBoxesByLineAndUncertainties) {
    struct Case {
        const char* name;
        int line;
        bool sigma_y, sigma_x, xerr;
        // enabled: yweight, comp, error, pred, fun, xweight, sigmaBox
        std::array<bool, 7> enabled;
    };
    const Case cases[] = {
        {"line 1, sigma y", 0, true, false, false, {true, true, true, true, true, false, true}},
        {"line 2, sigma y", 1, true, false, false, {true, false, true, false, false, false, true}},
        {"line 1, sigma x only, x errors on",
         0,
         false,
         true,
         true,
         {false, true, true, true, true, true, false}},
        {"line 2, sigma x only, x errors on",
         1,
         false,
         true,
         true,
         {false, false, true, false, false, true, false}},
        {"line 1, no uncertainties", 0, false, false, false, {false, false, false, true, true, false, false}},
    };
    for (const Case& c : cases) {
        load(kX, kY);
        FitData& line = w().dsets[static_cast<std::size_t>(c.line)];
        line.x = kX;
        line.y = kY;
        line.is_ywted = c.sigma_y;
        line.is_xwted = c.sigma_x;
        w().c_line = c.line;
        {
            // Handlers are held back while the state is prepared, so the result comes from the one
            // weight_checked call below.
            const QSignalBlocker b(ui().xerrButton);
            ui().xerrButton->setChecked(c.xerr);
        }
        ui().sigmaBox->blockSignals(true);
        // Moved off entry 0 first, so that the check for 0 on a disabled box shows a real reset.
        ui().sigmaBox->setCurrentIndex(1);
        ui().sigmaBox->blockSignals(false);
        w().weight_checked();
        // Same order as the enabled array in Case, since the loop pairs them by index.
        const QWidget* widgets[] = {ui().yweightck, ui().compck,    ui().errorck, ui().predck,
                                    ui().funck,     ui().xweightck, ui().sigmaBox};
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(widgets[i]->isEnabled(), c.enabled[i])
                << c.name << ": " << widgets[i]->objectName().toStdString();
        }
        if (!c.enabled[6]) {
            EXPECT_EQ(ui().sigmaBox->currentIndex(), 0) << c.name;
        }
        // Function Mode is offered only while Line 2 holds no points.
        EXPECT_EQ(ui().trialButton->isEnabled(), c.line == 0) << c.name;
        w().dsets[1] = FitData{};
        w().c_line = 0;
    }
}

TEST_F(FitWindowTest, FunctionLineLabelFollowsTheStoredAndTheCurveLabel) {
    struct Case {
        const char* stored;
        const char* curve;
        const char* result;
    };
    // The stored label wins when it is a real one; an empty one or one starting with _child gives
    // way to the curve's label. If that is a default too, $Fit2$ or Function, the result is
    // $Function$. So "_child3" with "Function" gives $Function$, while "stored one" beats "my
    // curve".
    const Case cases[] = {
        {"", "$Fit2$", "$Function$"},
        {"", "my curve", "my curve"},
        {"_child3", "Function", "$Function$"},
        {"stored one", "my curve", "stored one"},
    };
    w().dsets[1].trial = true;
    w().dsets[1].fitted_flag = true;
    for (const Case& c : cases) {
        w().plot_state.fit_line2.label = c.stored;
        w().fitline2.set_label(c.curve);
        w()._sync_generated_function_line_label();
        EXPECT_EQ(w().fitline2.label(), c.result) << c.stored << " / " << c.curve;
        EXPECT_EQ(w().plot_state.fit_line2.label, c.result) << c.stored << " / " << c.curve;
    }
    // A Line 2 with points of its own is no function line: nothing changes.
    w().dsets[1].x = kX;
    // The same pair as the first case above, which became $Function$; the points are the one
    // difference.
    w().fitline2.set_label("$Fit2$");
    w().plot_state.fit_line2.label.clear();
    w()._sync_generated_function_line_label();
    EXPECT_EQ(w().fitline2.label(), "$Fit2$");
}

TEST_F(FitWindowTest, SplineRoadDropsTheOverlaysAndMarksTheProject) {
    load(kX, kY);
    ui().fnChoose->setCurrentIndex(6);
    // Empty records are enough here: the spline run has to drop both overlays whatever they hold.
    w().intline = plot::LineRecord();
    w().compline = plot::LineRecord();
    ui().actionSave_Derivative_Data->setVisible(true);
    w().needsave = false;
    // True stands for a run that restores a stored state, which must not count as a new change;
    // the same run with false does mark the project.
    w().run_fit(true);
    EXPECT_FALSE(w().needsave);  // a restoring run
    EXPECT_FALSE(w().intline.has_value());
    EXPECT_FALSE(w().compline.has_value());
    EXPECT_FALSE(ui().actionSave_Derivative_Data->isVisible());
    w().run_fit(false);
    EXPECT_TRUE(w().needsave);

    // With a custom formula ticked the parametric road is taken.
    w().set_function("a*x+b");
    // One start value for each letter, a and b, before the parametric fit runs.
    w().dsets[0].coeffs = {std::int64_t{1}, std::int64_t{1}};
    w().run_fit(false);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().dsets[0].fit_record.function_name, "a*x+b");
}

}  // namespace
}  // namespace pravix
