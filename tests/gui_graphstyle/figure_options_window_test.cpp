// The graph style dialog: construction, line switching, values and the
// messages its OK and Apply show.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "app/prompter.hpp"
#include "core/text/errors.hpp"
#include "dialogs/graphstyle/figure_options_window.hpp"

namespace pravix {
namespace {

// Drives the graph style dialog without showing it: the tests build a window from prepared
// arguments, change its fields, then read the result through get_values or through OK and Apply.
// The dialog edits one target line at a time in shared fields, and switching lines stores the
// fields in target_styles before loading the next line. get_values checks the input and throws
// ValueError with the message that OK and Apply put in a box. A scripted prompter records those
// boxes and answers the colour picker, so no test waits for a user.
project::LineStyleModel style(const char* colour, const char* linestyle = "", const char* marker = "o") {
    project::LineStyleModel s;
    s.label = "$Data$";
    // Set so that a test can see the dialog's copies drop it.
    s.legend_visible = true;
    s.color = colour;
    s.linestyle = linestyle;
    s.marker = marker;
    s.markerfacecolor = colour;
    s.markeredgecolor = colour;
    return s;
}

// The order of the targets matters, because tests select them by index: 0 is Data, 1 is Fit, 2 is
// Excluded Data. The last value of the third entry marks it as excluded. No secondary limits and
// no plot state are given; tests that need them add them.
FigureOptionsWindow::Args base_args() {
    FigureOptionsWindow::Args a;
    a.title = "$Title$";
    a.xlim = {0.0, 10.0};
    a.ylim = {-1.0, 2.5};
    a.targets = {{"data_line", "Data", style("b")},
                 {"fit_line", "Fit", style("r", "-", "None")},
                 {"excluded_line", "Excluded Data", style("(0.5, 0.5, 0.5, 1.0)"), true}};
    return a;
}

// Turns success into a text as well, so a table can hold good and bad input in one column.
// Exceptions other than ValueError pass through and fail the test.
std::string error_of(FigureOptionsWindow& w) {
    try {
        w.get_values();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no error)";
}

// Gives each test its own prompter, with no boxes or answers left from another one.
class FigureOptionsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto p = std::make_unique<ScriptedPrompter>();
        // The pointer is taken before the move. scope_ then holds the prompter, so prompts_ owns
        // nothing and is valid just as long as scope_ lives.
        prompts_ = p.get();
        scope_ = std::make_unique<ScopedPrompter>(std::move(p));
    }
    ScriptedPrompter* prompts_ = nullptr;
    std::unique_ptr<ScopedPrompter> scope_;
};

TEST_F(FigureOptionsWindowTest, OpensOnTheFirstLineWithDisplayColours) {
    FigureOptionsWindow w(base_args());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Pravix - Graph Style"));
    EXPECT_EQ(w.xmin_edit->text(), QStringLiteral("0"));
    EXPECT_EQ(w.xmax_edit->text(), QStringLiteral("10"));
    EXPECT_EQ(w.ymax_edit->text(), QStringLiteral("2.5"));
    // Without secondary limits the field is not created at all, so code that uses it has to test
    // for null.
    EXPECT_EQ(w.twin_ymin_edit, nullptr);
    EXPECT_EQ(w.current_target_key, std::optional<std::string>("data_line"));
    // The short code "b" is shown as eight hex digits, the last two being the opacity.
    EXPECT_EQ(w.color_edit->text(), QStringLiteral("#0000ffff"));
    EXPECT_EQ(w.linestyle_combo->currentText(), QStringLiteral("None"));  // empty style: no line
    EXPECT_EQ(w.marker_combo->currentText(), QStringLiteral("Circle"));
    EXPECT_TRUE(w.face_edit->isEnabled());
    // isHidden and not isVisible: the dialog is never shown, so isVisible would be false for any
    // child, hidden or not.
    EXPECT_TRUE(w.excluded_note->isHidden());
    EXPECT_FALSE(w.axes_persistent);
    // The copies carry no legend visibility; the caller's targets are untouched.
    EXPECT_FALSE(w.target_styles[0].second.legend_visible.has_value());
    EXPECT_EQ(w.targets[0].style.color, "b");
    // Six rows in Axes without secondary limits.
    auto* axes = qobject_cast<QFormLayout*>(w.xmin_edit->parentWidget()->layout());
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(axes->rowCount(), 6);
}

// Values out of range are corrected on opening, not refused: weight 2 is shown as Normal and
// marker scale 0.01 is raised to 0.1. One stored limit, here the secondary one, is enough to make
// the axes persistent, and get_values reports that without any edit.
TEST_F(FigureOptionsWindowTest, SecondaryLimitsAndPersistenceFromThePlotState) {
    FigureOptionsWindow::Args a = base_args();
    a.twin_ylim = AxisLimits{0.0, 1.0};
    a.minor_line_weight = 2;  // no such weight: Normal
    a.marker_scale = 0.01;
    project::DisplayModel state;
    state.twin_ylim = project::AxisRange{0.0, 1.0};
    // The dialog gets a pointer to the state. Declaring state before the window makes it outlive
    // the window.
    a.plot_state = &state;
    FigureOptionsWindow w(a);
    ASSERT_NE(w.twin_ymin_edit, nullptr);
    EXPECT_EQ(w.minor_line_weight_combo->currentText(), QStringLiteral("Normal"));
    EXPECT_DOUBLE_EQ(w.marker_scale_spin->value(), 0.1);
    EXPECT_TRUE(w.axes_persistent);
    const FigureStyleValues v = w.get_values();
    EXPECT_TRUE(v.persist_axes);
    EXPECT_EQ(v.twin_ylim, (AxisLimits{0.0, 1.0}));
    auto* axes = qobject_cast<QFormLayout*>(w.xmin_edit->parentWidget()->layout());
    // Two rows more than the six of a dialog without secondary limits, one for each end.
    EXPECT_EQ(axes->rowCount(), 8);
}

// All four numbers are read before any pair is compared. The fourth row shows it: X is in the
// wrong order, but the message is about "abc" in Y Top. Equal ends are refused like reversed ones.
// "inf" and "nan" count as no numbers, while outer blanks and exponents are accepted.
TEST_F(FigureOptionsWindowTest, ValueChecksInOrderWithExactMessages) {
    struct Case {
        const char* xmin;
        const char* xmax;
        const char* ymin;
        const char* ymax;
        const char* message;
    };
    const Case cases[] = {
        {"0", "", "0", "1", "X Right is not a valid number."},
        {"5", "5", "0", "1", "X Left must be smaller than X Right."},
        {"10", "0", "0", "1", "X Left must be smaller than X Right."},
        {"10", "0", "0", "abc", "Y Top is not a valid number."},
        {"0", "1", "2", "1", "Y Bottom must be smaller than Y Top."},
        {"0", "inf", "0", "1", "X Right is not a valid number."},
        {"nan", "1", "0", "1", "X Left is not a valid number."},
        {" 2.5 ", "1e3", "0", "1", "(no error)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new dialog per row, so each case starts from the same valid limits.
        FigureOptionsWindow w(base_args());
        w.xmin_edit->setText(QString::fromUtf8(c.xmin));
        w.xmax_edit->setText(QString::fromUtf8(c.xmax));
        w.ymin_edit->setText(QString::fromUtf8(c.ymin));
        w.ymax_edit->setText(QString::fromUtf8(c.ymax));
        EXPECT_EQ(error_of(w), c.message);
    }
}

TEST_F(FigureOptionsWindowTest, ColourChecksAndTheExcludedLook) {
    {
        FigureOptionsWindow w(base_args());
        w.target_combo->setCurrentIndex(1);  // Fit
        // Blanks are trimmed first, so two spaces count as blank and not as a wrong colour. The
        // message names the target and the field.
        w.face_edit->setText(QStringLiteral("  "));
        EXPECT_EQ(error_of(w), "Fit face color cannot be blank.");
    }
    {
        FigureOptionsWindow w(base_args());
        // Has the form of a colour tuple, but 2 lies outside the range 0 to 1 of a component.
        w.color_edit->setText(QStringLiteral("(2, 0, 0)"));
        EXPECT_EQ(error_of(w), "Data color is not a valid color.");
    }
    {
        FigureOptionsWindow w(base_args());
        w.target_combo->setCurrentIndex(2);  // Excluded Data
        EXPECT_FALSE(w.linestyle_combo->isEnabled());
        EXPECT_FALSE(w.edge_button->isEnabled());
        EXPECT_TRUE(w.color_edit->isEnabled());
        EXPECT_FALSE(w.excluded_note->isHidden());
        w.color_edit->setText(QStringLiteral("red"));
        // This text would fail as a colour on another line. The excluded look is fixed: no line, a
        // hollow face and an edge in the main colour, so the face field is neither checked nor
        // used.
        w.face_edit->setText(QStringLiteral("not checked"));
        const FigureStyleValues v = w.get_values();
        const auto& ex = v.styles[2].second;
        EXPECT_EQ(ex.linestyle, "None");
        EXPECT_EQ(ex.markerfacecolor, "none");
        EXPECT_EQ(ex.markeredgecolor, "red");
        w.target_combo->setCurrentIndex(0);
        EXPECT_TRUE(w.linestyle_combo->isEnabled());
        EXPECT_TRUE(w.excluded_note->isHidden());
        // Both Data and Excluded Data are left blank, with the excluded line selected at the end.
        // The error still names Data: targets are checked in list order, including those not on
        // screen, with the edits stored when they were left.
        w.color_edit->setText(QString());
        w.target_combo->setCurrentIndex(2);
        w.color_edit->setText(QString());
        EXPECT_EQ(error_of(w), "Data color cannot be blank.");
    }
}

// Leaving a line stores its text trimmed but unchecked, so a wrong colour comes back for
// correction and does not block the switch. Unknown codes fall back to Solid and No Marker when
// the line is loaded.
TEST_F(FigureOptionsWindowTest, SwitchingLinesKeepsEditsAndUnknownCodesFallBack) {
    FigureOptionsWindow::Args a = base_args();
    a.targets[1].style.linestyle = "weird";
    a.targets[1].style.marker = "Q";
    FigureOptionsWindow w(a);
    w.color_edit->setText(QStringLiteral("  not a colour "));
    w.target_combo->setCurrentIndex(1);
    EXPECT_EQ(w.linestyle_combo->currentText(), QStringLiteral("Solid"));
    EXPECT_EQ(w.marker_combo->currentText(), QStringLiteral("No Marker"));
    w.target_combo->setCurrentIndex(0);
    EXPECT_EQ(w.color_edit->text(), QStringLiteral("not a colour"));
    w.target_combo->setCurrentIndex(1);
    w.target_combo->setCurrentIndex(0);
    // Leaving Fit wrote back what the boxes showed, so "weird" and "Q" are gone from the stored
    // style although the user changed nothing.
    EXPECT_EQ(w.target_styles[1].second.linestyle, "-");
    EXPECT_EQ(w.target_styles[1].second.marker, "None");
}

// Limits persist once the user has typed in a limit field. Asking for automatic axes clears the
// fields, and while that request stands, empty fields pass the check and xlim is returned unset.
TEST_F(FigureOptionsWindowTest, AutomaticAxesAndEditsDecidePersistence) {
    FigureOptionsWindow w(base_args());
    EXPECT_FALSE(w.get_values().persist_axes);
    QTest::mouseClick(w.auto_axes_button, Qt::LeftButton);
    EXPECT_TRUE(w.xmin_edit->text().isEmpty());
    EXPECT_FALSE(w.axes_edited);  // clearing from code is no edit
    FigureStyleValues v = w.get_values();
    EXPECT_TRUE(v.auto_axes);
    EXPECT_FALSE(v.persist_axes);
    EXPECT_FALSE(v.xlim.has_value());
    // One typed character cancels the request; the empty fields now fail.
    QTest::keyClicks(w.xmin_edit, QStringLiteral("1"));
    EXPECT_FALSE(w.axes_auto_requested);
    EXPECT_EQ(error_of(w), "X Right is not a valid number.");
    // setText is enough from here on, as the typed character has already marked the limits as
    // edited.
    w.xmax_edit->setText(QStringLiteral("2"));
    w.ymin_edit->setText(QStringLiteral("0"));
    w.ymax_edit->setText(QStringLiteral("1"));
    v = w.get_values();
    EXPECT_TRUE(v.persist_axes);
    EXPECT_EQ(v.xlim, (AxisLimits{1.0, 2.0}));
    // Typing in the title is no limit edit.
    FigureOptionsWindow w2(base_args());
    QTest::keyClicks(w2.title_edit, QStringLiteral("x"));
    EXPECT_FALSE(w2.axes_edited);
    EXPECT_EQ(w2.get_values().title, "$Title$x");
}

// The same dialog goes through failure and success: Apply and OK are both refused with one box
// each, then both work once the limit is corrected to 12.
TEST_F(FigureOptionsWindowTest, OkAndApplyShowTheMessageAndKeepTheDialogOpen) {
    FigureOptionsWindow w(base_args());
    QSignalSpy applied(&w, &FigureOptionsWindow::applyRequested);
    w.xmax_edit->setText(QStringLiteral("<b>x</b>"));
    w.apply_changes();
    // The check comes before the signal, so a receiver is never told to apply values that failed.
    EXPECT_EQ(applied.count(), 0);
    ASSERT_EQ(prompts_->boxes.size(), 1U);
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("Pravix"));
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("X Right is not a valid number."));
    EXPECT_TRUE(prompts_->boxes[0].has_parent);
    w.accept();
    EXPECT_EQ(prompts_->boxes.size(), 2U);
    // QDialog sets its result to Accepted, which is 1, when it accepts; 0 shows that the refused
    // OK did not get that far.
    EXPECT_EQ(w.result(), 0);
    w.xmax_edit->setText(QStringLiteral("12"));
    w.apply_changes();
    EXPECT_EQ(applied.count(), 1);
    w.accept();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // Reading again after OK gives the same values.
    EXPECT_EQ(w.get_values().xlim, (AxisLimits{0.0, 12.0}));
}

// Two answers are queued, one for each click. The first replaces the eight-digit text with six
// digits, without opacity. The second is empty, like a cancelled picker, and must leave the field
// as it was.
TEST_F(FigureOptionsWindowTest, ColourPickerWritesSixDigitsOrNothing) {
    FigureOptionsWindow w(base_args());
    prompts_->colour_answers = {QColor(0x12, 0x34, 0x56), std::nullopt};
    QTest::mouseClick(w.color_button, Qt::LeftButton);
    EXPECT_EQ(w.color_edit->text(), QStringLiteral("#123456"));
    QTest::mouseClick(w.color_button, Qt::LeftButton);
    EXPECT_EQ(w.color_edit->text(), QStringLiteral("#123456"));
}

TEST_F(FigureOptionsWindowTest, NoTargetsLeavesTheLineFieldsAlone) {
    FigureOptionsWindow::Args a = base_args();
    a.targets.clear();
    FigureOptionsWindow w(a);
    EXPECT_FALSE(w.current_target_key.has_value());
    EXPECT_TRUE(w.color_edit->text().isEmpty());
    EXPECT_TRUE(w.color_edit->isEnabled());
    // The blank colour field raises no error here, because colours are checked per target and
    // there are none.
    EXPECT_TRUE(w.get_values().styles.empty());
}

}  // namespace
}  // namespace pravix
