// A Gaussian peak from a CSV with a header: fitted through the window, the
// numbers checked against the engine, saved, and reopened in a new window.

#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>

#include <cmath>

#include "core/fit/fit.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "dialogs/hist_window.hpp"
#include "dialogs/labeleditor/label_editor_window.hpp"
#include "journey_fixture.hpp"
#include "project/project_format.hpp"

namespace pravix::journeys {
namespace {

// A peak of height 10 and width 2 at x = 5 over a floor of 1, with a small
// fixed ripple, on 41 points from 0 to 10.
struct PeakData {
    // Holds the doubles parsed back from the CSV text, with row i of the file at index i, so the
    // loaded data can be compared for exact equality.
    Array x, y;
    QByteArray csv;
};

// Builds the numbers and the CSV text in one loop so they cannot drift apart. Nothing is random:
// the ripple depends on i alone, and every run fits the same points.
PeakData peak_data() {
    PeakData d;
    d.csv = "position,counts\n";
    for (int i = 0; i <= 40; ++i) {
        // Quarter steps are exact in binary, and i = 20 lands on x = 5, the centre of the peak.
        const double x = 0.25 * i;
        // The factor is 4 ln 2 / width², with width² = 4, so the width is measured at half height.
        // At x = 4 or 6 the exponential is 0.5, which gives 5 + 1 = 6 before the ripple of at most
        // 0.05.
        const double y = 10.0 * std::exp(-(4.0 * std::log(2.0) / 4.0) * (x - 5.0) * (x - 5.0)) + 1.0 +
                         0.05 * std::sin(7.0 * i);
        // Written as the program reads it back: the text is the number.
        const QByteArray xt = QByteArray::number(x, 'g', 17);
        const QByteArray yt = QByteArray::number(y, 'g', 17);
        // Seventeen significant digits are enough to restore a double, and taking the value from
        // the text ties these arrays to what the file says.
        d.x.push_back(xt.toDouble());
        d.y.push_back(yt.toDouble());
        d.csv += xt + "," + yt + "\n";
    }
    return d;
}

// What the engine alone gives for this data and these start values.
struct EngineRun {
    Array parameters;
    QString report;
};

// Fits without a window: looks the model up by name, builds a request through the workflow code
// and runs it. The start values must be in the model's parameter order, which the checks below
// read as height, width, position, floor. The checks in here are EXPECT because ASSERT needs a
// function that returns void.
EngineRun engine_gaussian(const PeakData& d, const std::vector<Number>& start,
                          const std::string& confidence) {
    const std::string def = formula::get_func("n=1 Gaussian");
    const auto parts = formula::parse_definition(def);
    EXPECT_TRUE(parts.has_value());
    const formula::Model model = formula::eval_lambda_src(parts->source);
    // The request takes a pair of lines; only the first is filled, and index 0 selects it.
    std::array<FitData, 2> lines{};
    lines[0].x = d.x;
    lines[0].y = d.y;
    lines[0].coeffs = start;
    lines[0].nparams = static_cast<std::int64_t>(start.size());
    workflow::ModelChoice choice{"n=1 Gaussian", model.function(), model.odr_function(), parts->params,
                                 parts->info};
    workflow::FitPanelState panel;
    // The confidence is passed as the text of the window's own box, because the two reports are
    // later compared word for word.
    panel.prediction_text = confidence;
    const FitRequest request =
        workflow::build_fit_request(lines, 0, choice, panel, 0, static_cast<std::int64_t>(d.x.size()));
    // The constructor runs the fit. The report is then read from the run, but the fitted
    // parameters come from the record in lines[0], so lines must stay alive and be read only after
    // this.
    const fit::Fit run(request, lines);
    EngineRun out;
    EXPECT_TRUE(run.result.fitted);
    // Without fitted parameters the array stays empty, which is why the caller asserts its size
    // before indexing.
    if (lines[0].fit_record.fitted_parameters) {
        out.parameters = *lines[0].fit_record.fitted_parameters;
    }
    // The engine reports in HTML; passing it through a text document gives plain text that can be
    // compared with results().
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(run.result.report_html.value_or(std::string())));
    out.report = doc.toPlainText();
    return out;
}

// What a reopened window must show again.
struct Shown {
    QString report;
    Array fit_x, fit_y, resid_y;
    QString xmin, xmax;
    // An empty optional has to come back empty too: a limit without a position is not equal to one
    // at 0.
    std::optional<double> low, high;
    plot::Rgba fit_colour, data_colour;
    plot::MarkerShape data_marker{};
    double fit_width = 0;
    bool limits_checked = false;
};

class PeakFitJourney : public JourneyTest {
protected:
    // Copies the state out by value, so the snapshot taken before the save outlives the window it
    // came from and can be compared with one from the reopened window.
    Shown shown() {
        Shown s;
        s.report = results();
        s.fit_x = w().fitline.x();
        s.fit_y = w().fitline.y();
        s.resid_y = w().residline.y();
        s.xmin = ui().xminBox->text();
        s.xmax = ui().xmaxBox->text();
        s.low = w().lowline.position();
        s.high = w().highline.position();
        s.fit_colour = w().fitline.resolved_color();
        s.data_colour = w().line1.resolved_color();
        s.data_marker = w().line1.resolved_marker();
        s.fit_width = w().fitline.linewidth();
        s.limits_checked = ui().limck->isChecked();
        return s;
    }
    // Matches the entry whose text is the whole path and gives null when there is none. Look it up
    // again after each open_window, since it searches the current window's list.
    QAction* recent_entry(const QString& file) {
        for (QAction* a : w().recent->actions()) {
            if (a->text() == file) {
                return a;
            }
        }
        return nullptr;
    }
};

TEST_F(PeakFitJourney, GaussianFromCsvFitsSavesAndReopensTheSame) {
    const PeakData d = peak_data();
    const QString csv = write_file(QStringLiteral("peak.csv"), d.csv);

    // Load Data: the header goes through the column dialog.
    answer_columns(0, 1, 0, 0, true);
    answer_file(csv);
    pick(ui().actionOpen);
    // One dialog run shows that the header led to the column dialog and the file was not loaded
    // without asking.
    ASSERT_EQ(dialogs_run_, 1);
    ASSERT_TRUE(w().dsets[0].x.has_value());
    EXPECT_EQ(*w().dsets[0].x, d.x);
    EXPECT_EQ(w().canvas1->xlabel(), "position");
    EXPECT_EQ(w().canvas1->ylabel(), "counts");

    // The peak family, then one Gaussian peak, picked on the graph.
    choose(ui().fnChoose, ui().fnChoose->itemText(5));
    answer_input(1);
    // The entry chosen is plain "Gaussian"; the peak count answered above turns it into "n=1
    // Gaussian", the name the engine run uses as well.
    choose(ui().PreChoose, QStringLiteral("Gaussian"));
    ASSERT_FALSE(prompts_->boxes.empty());
    EXPECT_TRUE(prompts_->boxes.back().text.contains(QStringLiteral("Select the peak to be fitted.")));
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=1 Gaussian"));
    ASSERT_EQ(w().gauss, 2);
    QApplication::processEvents();
    // The click is deliberately below the top of the data, about 11.05 at x = 5, so a start height
    // near 10.5 can be told apart from one taken from the data.
    click_graph(5.0, 10.5);
    EXPECT_EQ(w().gauss, 1) << "one pick ends the picking";

    // Run Fit.
    click(ui().fitButton);
    const FitData& line = w().dsets[0];
    ASSERT_TRUE(line.fitted_flag);
    ASSERT_TRUE(line.fit_record.fitted_parameters.has_value());
    ASSERT_TRUE(line.fit_record.coefficients.has_value());
    // A copy, because it is compared again after this window has been closed and its data sets are
    // gone.
    const Array window_params = *line.fit_record.fitted_parameters;
    EXPECT_EQ(line.fit_record.function_name, "n=1 Gaussian");

    // Starts from the coefficients the window recorded, not from the true values, so both fits
    // take the same path and can be held to near bit equality.
    const EngineRun engine =
        engine_gaussian(d, *line.fit_record.coefficients, ui().predBox->currentText().toStdString());
    ASSERT_EQ(window_params.size(), 4u);
    ASSERT_EQ(engine.parameters.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(window_params[i], engine.parameters[i]) << i;
    }
    // The fit finds the peak that was made.
    EXPECT_NEAR(window_params[0], 10.0, 0.2);
    // The width enters the model only as its square, so -2 and 2 draw the same curve and either
    // sign is a valid result.
    EXPECT_NEAR(std::abs(window_params[1]), 2.0, 0.1);
    EXPECT_NEAR(window_params[2], 5.0, 0.05);
    EXPECT_NEAR(window_params[3], 1.0, 0.1);
    EXPECT_EQ(results(), engine.report);
    EXPECT_TRUE(results().startsWith(QStringLiteral("Fitting function:\n\nn=1 Gaussian")));
    // The start values come from the pick: height and position.
    const std::vector<Number>& start = *line.fit_record.coefficients;
    EXPECT_NEAR(to_double(start[0]), 10.5, 0.1);
    EXPECT_NEAR(to_double(start[2]), 5.0, 0.05);

    // Residuals drawn below, and their histogram on request.
    ASSERT_EQ(w().residline.y().size(), d.x.size());
    // Recomputes the model by hand from the fitted parameters, so the drawn residuals are checked
    // against the formula, and their sign as data minus fit.
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const double a = window_params[0], wd = window_params[1], p = window_params[2], c = window_params[3];
        const double model = a * std::exp(-(4 * std::log(2.0) / (wd * wd)) * (d.x[i] - p) * (d.x[i] - p)) + c;
        EXPECT_NEAR(w().residline.y()[i], d.y[i] - model, 1e-9) << i;
    }
    click(ui().histButton);
    ASSERT_NE(w().hist_form, nullptr);
    EXPECT_TRUE(w().hist_form->isVisible());

    // A graph title typed in the Label Editor, and the data hidden from the
    // legend.
    bool labels_ran = false;
    // This runs later, while the Graph Layout action below is being picked; labels_ran proves that
    // it did. Inside it, d is the dialog and hides the peak data.
    answer_dialog([&](QDialog& d) -> int {
        auto* editor = qobject_cast<GraphWindow*>(&d);
        EXPECT_NE(editor, nullptr) << d.windowTitle().toStdString();
        if (editor == nullptr) {
            return QDialog::Rejected;
        }
        labels_ran = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_TRUE(editor->titleButton->isChecked());
        editor->textEdit->setFocus();
        // Selecting all and deleting first makes the typed title replace the old text instead of
        // adding to it.
        QTest::keyClick(editor->textEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor->textEdit, Qt::Key_Delete);
        QTest::keyClicks(editor->textEdit, QStringLiteral("$Peak\\ Scan$"));
        click(editor->writeButton);
        QTabBar* tabs = editor->tabWidget->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        EXPECT_EQ(editor->tabWidget->currentIndex(), 1);
        // Clicks near the left edge, on the box itself: a check box wider than its label ignores
        // clicks in its blank part.
        QTest::mouseClick(editor->dataChk, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_FALSE(editor->dataChk->isChecked());
        d.close();
        return d.result();
    });
    // Empties the messages collected so far, so the check after the action sees only new ones.
    take_boxes();
    pick(ui().actionGraph_Layout);
    ASSERT_TRUE(labels_ran);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(w().canvas1->title(), "$Peak\\ Scan$");
    EXPECT_EQ(w().plot_state.data_line.legend_visible, std::optional<bool>(false));

    // Save As a project.
    const Shown before = shown();
    // Two empty curves would compare equal, so this makes sure the comparison after reopening has
    // something to compare.
    EXPECT_FALSE(before.fit_x.empty());
    const QString project = path(QStringLiteral("peak.pxp"));
    answer_file(project);
    pick(ui().actionSave_Project_As);
    ASSERT_TRUE(QFile::exists(project));
    EXPECT_EQ(project::detect_project_format(project.toStdString()), project::NATIVE_PROJECT_FORMAT);
    EXPECT_FALSE(w().needsave);

    // Close; a new window lists the project among the recent files.
    close_window();
    prompts_->boxes.clear();
    open_window();
    QAction* entry = recent_entry(project);
    ASSERT_NE(entry, nullptr);
    pick(entry);
    EXPECT_TRUE(take_boxes().isEmpty());

    const Shown after = shown();
    EXPECT_EQ(after.report, before.report);
    EXPECT_EQ(after.fit_x, before.fit_x);
    EXPECT_EQ(after.fit_y, before.fit_y);
    EXPECT_EQ(after.resid_y, before.resid_y);
    EXPECT_EQ(after.xmin, before.xmin);
    EXPECT_EQ(after.xmax, before.xmax);
    EXPECT_EQ(after.low, before.low);
    EXPECT_EQ(after.high, before.high);
    EXPECT_EQ(after.fit_colour, before.fit_colour);
    EXPECT_EQ(after.data_colour, before.data_colour);
    EXPECT_EQ(after.data_marker, before.data_marker);
    EXPECT_EQ(after.fit_width, before.fit_width);
    EXPECT_EQ(after.limits_checked, before.limits_checked);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=1 Gaussian"));
    // Exact equality: the project has to keep the parameters at full precision, not as rounded for
    // the report.
    EXPECT_EQ(*w().dsets[0].fit_record.fitted_parameters, window_params);
    EXPECT_EQ(w().canvas1->title(), "$Peak\\ Scan$");
    EXPECT_EQ(w().plot_state.data_line.legend_visible, std::optional<bool>(false));
    EXPECT_FALSE(w().needsave);

    // The reopened window still fits: Run Fit again gives the same numbers.
    click(ui().fitButton);
    EXPECT_EQ(results(), before.report);
}

}  // namespace
}  // namespace pravix::journeys

namespace pravix::journeys {
namespace {

TEST_F(PeakFitJourney, ChangesSavedWhenClosingComeBack) {
    answer_file(write_file(QStringLiteral("line.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n"));
    pick(ui().actionOpen);
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    click(ui().fitButton);
    const QString project = path(QStringLiteral("line.pxp"));
    answer_file(project);
    pick(ui().actionSave_Project_As);
    ASSERT_FALSE(w().needsave);
    // Kept to show later that saving on close rewrote the file.
    const QByteArray saved = bytes_of(project);

    // Another fit type and a new run: the close asks, and Save goes
    // through the Save As dialog, here given the same project.
    choose(ui().fitType, QStringLiteral("Trust Region-Bounds"));
    click(ui().fitButton);
    const QString report = results();
    EXPECT_EQ(w().dsets[0].fit_record.fit_type, FIT_TYPE_TRUST_REGION);
    ASSERT_TRUE(w().needsave);
    take_boxes();
    // The requests add up over the test, so the count before closing is needed to show that
    // exactly one more file dialog came.
    const int files_asked = static_cast<int>(prompts_->file_requests.size());
    // Both answers must be ready before close_window, which asks the question and then for the
    // file while it runs.
    answer_box(QStringLiteral("Save"));
    answer_file(project);
    close_window();
    EXPECT_EQ(take_boxes(), QStringList{QStringLiteral("Data Changed\nSave Project Before Closing?")});
    ASSERT_EQ(static_cast<int>(prompts_->file_requests.size()), files_asked + 1);
    EXPECT_EQ(prompts_->file_requests.back().caption, QStringLiteral("Save Project"));
    // Different bytes show only that something was written; the reopening below checks that it was
    // the new fit.
    EXPECT_NE(bytes_of(project), saved);

    open_window();
    QAction* entry = recent_entry(project);
    ASSERT_NE(entry, nullptr);
    pick(entry);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(results(), report);
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Trust Region-Bounds"));
    EXPECT_EQ(w().dsets[0].fit_record.fit_type, FIT_TYPE_TRUST_REGION);
    EXPECT_FALSE(w().needsave);
}

}  // namespace
}  // namespace pravix::journeys
