// Orthogonal distance regression with x and y errors from a four-column
// file, Function Mode on the same window, and the x errors switched off
// after saving them in a project.

#include <cmath>

#include "core/fit/fit.hpp"
#include "core/formula/model.hpp"
#include "core/formula/pfunctions.hpp"
#include "core/workflow/fit_workflow.hpp"
#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

struct OdrData {
    Array x, y, sy, sx;
    QByteArray text;
};

// Twelve points near y = 1.5 x - 2 with errors in both coordinates.
OdrData odr_data() {
    OdrData d;
    const double dy[] = {0.2, -0.1, 0.3, -0.25, 0.05, 0.15, -0.3, 0.1, -0.05, 0.25, -0.2, 0.1};
    for (int i = 0; i < 12; ++i) {
        const double x = 1.0 + i;
        const double y = 1.5 * x - 2.0 + dy[i];
        const double sy = 0.2 + 0.01 * i;
        const double sx = 0.1 + 0.02 * (i % 3);
        const QByteArray row[] = {QByteArray::number(x, 'g', 12), QByteArray::number(y, 'g', 12),
                                  QByteArray::number(sy, 'g', 12), QByteArray::number(sx, 'g', 12)};
        d.x.push_back(row[0].toDouble());
        d.y.push_back(row[1].toDouble());
        d.sy.push_back(row[2].toDouble());
        d.sx.push_back(row[3].toDouble());
        d.text += row[0] + "\t" + row[1] + "\t" + row[2] + "\t" + row[3] + "\n";
    }
    return d;
}

// The engine's ODR of "a*x+b" on the same points, errors and start values.
std::pair<Array, std::string> engine_odr(const OdrData& d, const std::vector<Number>& start,
                                         const std::string& confidence) {
    const auto def = formula::parse_definition(formula::get_func("a*x+b"));
    EXPECT_TRUE(def.has_value());
    const formula::Model model = formula::eval_lambda_src(def->source);
    const formula::Model odr = formula::eval_lambda_src("lambda P, x :P[0]*x+P[1]");
    std::array<FitData, 2> lines{};
    FitData& l = lines[0];
    l.x = d.x;
    l.y = d.y;
    l.yweights = d.sy;
    l.xweights = d.sx;
    l.is_ywted = true;
    l.is_xwted = true;
    l.xerr_enabled = true;
    l.errs_bounds[ERRS_Y_WEIGHTS] = true;
    l.errs_bounds[ERRS_X_WEIGHTS] = true;
    l.coeffs = start;
    l.nparams = 2;
    workflow::ModelChoice choice{"a*x+b", model.function(), odr.odr_function(), def->params, def->info};
    workflow::FitPanelState panel;
    panel.fit_type = FIT_TYPE_ODR;
    panel.y_weighted = true;
    panel.x_weighted = true;
    panel.prediction_text = confidence;
    const FitRequest request = workflow::build_fit_request(lines, 0, choice, panel, 0, 12);
    const fit::Fit run(request, lines);
    return {lines[0].fit_record.fitted_parameters.value_or(Array{}), run.result.report_html.value_or("")};
}

class OdrJourney : public JourneyTest {};

TEST_F(OdrJourney, XAndYErrorsFitFunctionModeAndXErrorsOffAfterSaving) {
    const OdrData d = odr_data();
    const QString file = write_file(QStringLiteral("both.txt"), d.text);

    // Four columns: x, y, sigma-y, sigma-x.
    answer_columns(0, 1, 3, 4, false);
    answer_file(file);
    pick(ui().actionOpen);
    EXPECT_EQ(dialogs_run_, 1) << "four columns go through the column dialog";
    const FitData& loaded = w().dsets[0];
    ASSERT_TRUE(loaded.x && loaded.xweights && loaded.yweights);
    EXPECT_EQ(*loaded.x, d.x);
    EXPECT_EQ(*loaded.yweights, d.sy);
    EXPECT_EQ(*loaded.xweights, d.sx);

    // The x errors go into the fit: x errors on, x weights applied, the
    // fit type fixed to orthogonal distance.
    if (!ui().xerrButton->isChecked()) {
        click(ui().xerrButton);
    }
    ASSERT_TRUE(ui().xerrButton->isChecked());
    ASSERT_TRUE(ui().xweightck->isEnabled());
    if (!ui().xweightck->isChecked()) {
        click(ui().xweightck);
    }
    EXPECT_TRUE(ui().xweightck->isChecked());
    EXPECT_TRUE(ui().yweightck->isChecked());
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Orthogonal Distance"));
    EXPECT_FALSE(ui().fitType->isEnabled());

    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    click(ui().fitButton);
    const FitData& line = w().dsets[0];
    ASSERT_TRUE(line.fitted_flag);
    EXPECT_EQ(line.fit_record.fit_type, FIT_TYPE_ODR);
    const Array odr_params = *line.fit_record.fitted_parameters;
    const auto [engine_params, engine_report] =
        engine_odr(d, *line.fit_record.coefficients, ui().predBox->currentText().toStdString());
    ASSERT_EQ(odr_params.size(), 2u);
    ASSERT_EQ(engine_params.size(), 2u);
    EXPECT_DOUBLE_EQ(odr_params[0], engine_params[0]);
    EXPECT_DOUBLE_EQ(odr_params[1], engine_params[1]);
    EXPECT_NEAR(odr_params[0], 1.5, 0.1);
    EXPECT_NEAR(odr_params[1], -2.0, 0.5);
    QTextEdit engine_pane;
    engine_pane.setHtml(QString::fromStdString(engine_report));
    EXPECT_EQ(results(), engine_pane.toPlainText());
    EXPECT_TRUE(results().contains(QStringLiteral("R-squared (X)"))) << results().toStdString();
    const QString odr_report = results();

    // Function Mode: the function with its start values drawn as Line 2
    // over Line 1's x values; leaving it brings Line 1 back as it was.
    click(ui().trialButton);
    ASSERT_TRUE(ui().trialButton->isChecked());
    EXPECT_EQ(ui().fitButton->text(), QStringLiteral("Plot"));
    EXPECT_EQ(w().c_line, 1);
    // The function line has its own function: a straight line again.
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    click(ui().fitButton);
    ASSERT_TRUE(w().dsets[1].fitted_flag);
    const plot::LineRecord& fn_line = w().fitline2;
    ASSERT_FALSE(fn_line.x().empty());
    const std::vector<Number>& c2 = w().dsets[1].coeffs;
    ASSERT_EQ(c2.size(), 2u);
    for (std::size_t i = 0; i < fn_line.x().size(); i += 5) {
        EXPECT_DOUBLE_EQ(fn_line.y()[i], to_double(c2[0]) * fn_line.x()[i] + to_double(c2[1])) << i;
    }
    // Over Line 1's points, with the fit-line extension at both ends.
    EXPECT_LE(fn_line.x().front(), d.x.front());
    EXPECT_GE(fn_line.x().back(), d.x.back());
    EXPECT_GT(fn_line.x().front(), d.x.front() - 2.0);
    EXPECT_LT(fn_line.x().back(), d.x.back() + 2.0);
    click(ui().trialButton);
    EXPECT_FALSE(ui().trialButton->isChecked());
    EXPECT_EQ(w().c_line, 0);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(results(), odr_report);

    // X errors off: the values are saved in a project first.
    const QString project = path(QStringLiteral("odr.pxp"));
    answer_box(QStringLiteral("Save"));
    answer_file(project);
    click(ui().xerrButton);
    const QStringList boxes = take_boxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.front(), QStringLiteral("X-Weights will be lost\n\nSave Project?"));
    ASSERT_TRUE(QFile::exists(project));
    EXPECT_FALSE(ui().xerrButton->isChecked());
    EXPECT_FALSE(w().dsets[0].xweights.has_value());
    EXPECT_FALSE(ui().xweightck->isChecked());
    EXPECT_TRUE(ui().fitType->isEnabled());
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Levenberg-Marquardt"));
    // Refitted without x errors: y weights only.
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(w().dsets[0].fit_record.fit_type, FIT_TYPE_LM);
    EXPECT_NE(results(), odr_report);
    EXPECT_FALSE(results().contains(QStringLiteral("R-squared (X)")));

    // The project kept them: a new window opens it with the ODR fit.
    answer_box(QStringLiteral("Close"));
    close_window();
    prompts_->boxes.clear();
    open_window();
    answer_file(project);
    pick(ui().actionOpen_Project);
    EXPECT_TRUE(take_boxes().isEmpty());
    const FitData& reopened = w().dsets[0];
    ASSERT_TRUE(reopened.xweights.has_value());
    EXPECT_EQ(*reopened.xweights, d.sx);
    EXPECT_TRUE(ui().xerrButton->isChecked());
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Orthogonal Distance"));
    EXPECT_EQ(reopened.fit_record.fit_type, FIT_TYPE_ODR);
    EXPECT_EQ(results(), odr_report);
}

}  // namespace
}  // namespace pravix::journeys
