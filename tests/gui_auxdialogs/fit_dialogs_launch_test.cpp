// The coefficient table and the spline window as the main window's fit
// controls open them.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../forms/ui_mainwindow.h"
#include "app/row_navigation_table.hpp"
#include "aux_fixture.hpp"
#include "dialogs/coefficients/lim_window.hpp"
#include "dialogs/spline/spline_window.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using FitDialogsLaunchTest = testing::AuxTest;

// Reads the enabled flag, which is what locks the bound columns. The cell must exist, as the item
// is not tested for null.
bool editable(const LimWindow& w, int row, int column) {
    return (w.table->item(row, column)->flags() & Qt::ItemIsEnabled) != 0;
}

// What the table shows for the window's fit controls.
struct Seen {
    // Copied out while the dialog is open and compared after the click has returned.
    QString title;
    bool bounds_editable = false;
    std::vector<std::string> names;
};

TEST_F(FitDialogsLaunchTest, CoefficientTableFollowsTheFitControls) {
    struct Case {
        const char* name;
        int fit_type;
        const char* function;  // set up through the stored-name road
        bool trial;
        Seen expected;
    };
    const QString fit_title = QStringLiteral("Set Trial Fitting Coefficients");
    // Fit type 1 is the one that opens the bound columns; 0 and 2 lock them. The checked trial
    // button changes the title, while the columns still follow the fit type. For the resonance
    // function one name is replaced by its symbol and the other three appear as they are.
    const Case cases[] = {
        {"Levenberg-Marquardt", 0, "a*x+b", false, {fit_title, false, {"a", "b"}}},
        {"trust region with bounds", 1, "a*x+b", false, {fit_title, true, {"a", "b"}}},
        {"orthogonal distance", 2, "a*x+b", false, {fit_title, false, {"a", "b"}}},
        {"resonance", 0, "Amplitude Resonance", false, {fit_title, false, {"a", "w", "ω₀", "c"}}},
        {"function mode", 1, "a*x+b", true, {QStringLiteral("Set Function Coefficients"), true, {"a", "b"}}},
    };
    for (const Case& c : cases) {
        // window() hands back the same main window each time, so settings carry over from case to
        // case. Every case therefore sets function, fit type and trial button anew.
        MainWindow& w = window();
        ASSERT_TRUE(w.set_function(c.function)) << c.name;
        w.ui->fitType->setCurrentIndex(c.fit_type);
        {
            // Checks the button without running the handlers of its signals. The blocker ends with
            // this scope, before the options button is clicked.
            const QSignalBlocker quiet(w.ui->trialButton);
            w.ui->trialButton->setChecked(c.trial);
        }
        // Declared inside the loop because names is appended to; a shared one would still hold the
        // previous case's rows.
        Seen seen;
        dialog_answer = [&](QDialog& d) {
            auto& table = dynamic_cast<LimWindow&>(d);
            seen.title = table.windowTitle();
            seen.bounds_editable = editable(table, 0, 2) && editable(table, 0, 3);
            for (int row = 0; row < table.table->rowCount(); ++row) {
                seen.names.push_back(table.table->item(row, 0)->text().toStdString());
            }
            EXPECT_EQ(table.parentWidget(), nullptr) << c.name;
            return QDialog::Rejected;
        };
        // The click runs dialog_answer before it returns, so seen is filled by the next line.
        click(w.ui->fitOptions);
        ASSERT_EQ(prompts->dialogs.size(), 1) << c.name;
        EXPECT_EQ(seen.title, c.expected.title) << c.name;
        EXPECT_EQ(seen.bounds_editable, c.expected.bounds_editable) << c.name;
        EXPECT_EQ(seen.names, c.expected.names) << c.name;
        // Emptied so that the count of 1 holds for the next case as well.
        prompts->dialogs.clear();
    }
}

TEST_F(FitDialogsLaunchTest, AnAcceptedTableGoesIntoTheCurrentLineACancelledOneDoesNot) {
    MainWindow& w = window();
    ASSERT_TRUE(w.set_function("a*x+b"));
    w.ui->fitType->setCurrentIndex(1);  // bounds can be edited
    // Copies, not references, so they keep the values from before the dialogs and can serve as the
    // baseline for both runs that must store nothing.
    const std::vector<Number> start = w.dsets[0].coeffs;
    const OptBounds open = w.dsets[0].bounds;

    // Values typed, then cancelled: nothing is stored.
    const auto type_values = [](LimWindow& t) {
        t.table->item(0, 1)->setText(QStringLiteral("2.5"));
        t.table->item(0, 2)->setText(QStringLiteral("0"));
        t.table->item(0, 3)->setText(QStringLiteral("10"));
        // Just the initial value of b is typed. Its bounds stay open, which is why the accepted
        // result has -inf and inf in second place.
        t.table->item(1, 1)->setText(QStringLiteral("-3"));
    };
    dialog_answer = [&](QDialog& d) {
        type_values(dynamic_cast<LimWindow&>(d));
        return QDialog::Rejected;
    };
    click(w.ui->fitOptions);
    EXPECT_EQ(w.dsets[0].coeffs, start);
    EXPECT_EQ(w.dsets[0].bounds, open);

    // A refused table (lower bound above the upper one) stores nothing either.
    answer_boxes(QStringLiteral("OK"));
    dialog_answer = [&](QDialog& d) {
        auto& t = dynamic_cast<LimWindow&>(d);
        type_values(t);
        // 20 lies above the initial value 2.5 as well as above the upper bound 10, so the table
        // cannot pass.
        t.table->item(0, 2)->setText(QStringLiteral("20"));
        click(t.buttonBox->button(QDialogButtonBox::Ok));
        // After the refusal the table is still not accepted, and this result tells the launcher to
        // store nothing.
        return t.result();
    };
    click(w.ui->fitOptions);
    EXPECT_EQ(w.dsets[0].coeffs, start);
    EXPECT_EQ(w.dsets[0].bounds, open);

    // Ok on valid values: start values and bounds of the current line.
    dialog_answer = [&](QDialog& d) {
        auto& t = dynamic_cast<LimWindow&>(d);
        type_values(t);
        click(t.buttonBox->button(QDialogButtonBox::Ok));
        return t.result();
    };
    click(w.ui->fitOptions);
    ASSERT_EQ(w.dsets[0].coeffs.size(), 2u);
    EXPECT_EQ(to_double(w.dsets[0].coeffs[0]), 2.5);
    EXPECT_EQ(to_double(w.dsets[0].coeffs[1]), -3.0);
    EXPECT_EQ(w.dsets[0].bounds, (ParamBounds{{0.0, -kInf}, {10.0, kInf}}));
    EXPECT_EQ(w.dsets[1].bounds, std::nullopt);  // only the current line
}

// The spline family from the fit button shows the smoothing window; an
// opening refit runs it unseen with the stored factor.
TEST_F(FitDialogsLaunchTest, SplineFitFromTheFitButton) {
    MainWindow& w = window();
    Array x;
    Array y;
    // 200 points from x = 0 to 9.95 on a sine. The ripple repeats -0.05, 0, 0.05, so the data is
    // rough enough to smooth yet the same on every run.
    for (int i = 0; i < 200; ++i) {
        x.push_back(0.05 * i);
        y.push_back(std::sin(0.05 * i) + ((i % 3) - 1) * 0.05);
    }
    w.dsets[0].x = x;
    w.dsets[0].y = y;
    // The same points go into the line's record and its drawn curve, and the flags are set by
    // hand, because no file is loaded here.
    w.line1.set_data(x, y);
    w.dataflag = true;
    w.nofit = false;
    w.set_lims(true, false);
    w.ui->fnChoose->setCurrentIndex(6);
    // Guards the bare index 6: if the list of families changes, the test stops here and not in a
    // confusing later check.
    ASSERT_EQ(w.ui->PreChoose->currentText(), QStringLiteral("Cubic"));

    double shown_factor = 0.0;
    dialog_answer = [&](QDialog& d) {
        auto& spline = dynamic_cast<SplineWindow&>(d);
        d.show();
        // Called directly so that the fit is finished, and its factor stored in coeffs, before the
        // window is closed.
        spline.fit_spline();
        shown_factor = to_double(w.dsets[0].coeffs.at(0));
        // Escape rejects a QDialog, yet the checks below expect a fitted line: a fit made while
        // the window was open outlasts the rejection.
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    };
    click(w.ui->fitButton);
    EXPECT_EQ(prompts->dialogs, QStringList{QStringLiteral("Spline Smoothing Factor")});
    EXPECT_TRUE(w.dsets[0].fitted_flag);
    EXPECT_EQ(w.dsets[0].fit_record.function_name, "Cubic");
    // The drawn curve has its own 5000 points, independent of the data, while the residuals have
    // one for each of the 200 data points.
    EXPECT_EQ(w.fitline.x().size(), 5000u);
    EXPECT_EQ(w.residline.x().size(), 200u);
    EXPECT_TRUE(w.ui->textEdit->toPlainText().contains(QStringLiteral("Interpolation: Cubic")));
    EXPECT_FALSE(w.ui->textEdit_2->toPlainText().contains(QStringLiteral("not built yet")));
    EXPECT_TRUE(w.needsave);

    // An opening refit: no window, the factor of the shown fit.
    w.fitline.set_data(Array{}, Array{});
    // The curve was emptied just before, so the 5000 points found below must come from this run.
    // The dialog count staying at 1 shows that no second window opened.
    w.run_fit(true);
    EXPECT_EQ(prompts->dialogs.size(), 1);
    EXPECT_EQ(w.fitline.x().size(), 5000u);
    // value_or() turns missing coefficients into a size of 0, so the assertion fails cleanly
    // before the next line dereferences the optional.
    ASSERT_EQ(w.dsets[0].fit_record.coefficients.value_or(std::vector<Number>{}).size(), 1u);
    EXPECT_EQ(to_double(w.dsets[0].fit_record.coefficients->at(0)), shown_factor);
}

}  // namespace
}  // namespace pravix
