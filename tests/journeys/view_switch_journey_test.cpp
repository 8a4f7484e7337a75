// A fitted line seen through the view selector: Full Graph and back show
// the same fit, report, residuals, range and axis limits; a fit run again
// on changed inputs (weights, range, data) gives the new fit, and on the
// first inputs again the first fit.

#include <QContextMenuEvent>

#include <cmath>

#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

// 300 points near y = 2x + 1 with sigma-y varying along x.
QByteArray weighted_text() {
    QByteArray out;
    for (int i = 0; i < 300; ++i) {
        const double x = 0.05 * i;
        const double y = 2.0 * x + 1.0 + 0.2 * std::sin(3.7 * x) + 0.05 * std::cos(11.0 * x);
        const double s = 0.05 + 0.04 * std::cos(0.9 * x) * std::cos(0.9 * x);
        out += QByteArray::number(x, 'g', 17) + "\t" + QByteArray::number(y, 'g', 17) + "\t" +
               QByteArray::number(s, 'g', 17) + "\n";
    }
    return out;
}

struct View {
    QString report, xmin, xmax;
    Array fit_x, fit_y, resid_x, resid_y;
    std::optional<double> low, high;
    std::pair<double, double> xlim, ylim;
    Array params;
};

class ViewSwitchJourney : public JourneyTest {
protected:
    View view() {
        View v;
        v.report = results();
        v.xmin = ui().xminBox->text();
        v.xmax = ui().xmaxBox->text();
        v.fit_x = w().fitline.x();
        v.fit_y = w().fitline.y();
        v.resid_x = w().residline.x();
        v.resid_y = w().residline.y();
        v.low = w().lowline.position();
        v.high = w().highline.position();
        v.xlim = w().canvas1->xlim();
        v.ylim = w().canvas1->ylim();
        v.params = w().dsets[0].fit_record.fitted_parameters.value_or(Array{});
        return v;
    }
    static void expect_same(const View& a, const View& b) {
        EXPECT_EQ(a.report, b.report);
        EXPECT_EQ(a.xmin, b.xmin);
        EXPECT_EQ(a.xmax, b.xmax);
        EXPECT_EQ(a.fit_x, b.fit_x);
        EXPECT_EQ(a.fit_y, b.fit_y);
        EXPECT_EQ(a.resid_x, b.resid_x);
        EXPECT_EQ(a.resid_y, b.resid_y);
        // A switch puts the limit lines on the end points themselves, the
        // fit on the boxes' rounded texts of them.
        ASSERT_TRUE(a.low && b.low && a.high && b.high);
        EXPECT_DOUBLE_EQ(*a.low, *b.low);
        EXPECT_DOUBLE_EQ(*a.high, *b.high);
        EXPECT_EQ(a.xlim, b.xlim);
        EXPECT_EQ(a.ylim, b.ylim);
        EXPECT_EQ(a.params, b.params);
    }
    void load_and_fit() {
        answer_file(write_file(QStringLiteral("weighted.txt"), weighted_text()));
        answer_columns(0, 1, 3, 0, false);
        pick(ui().actionOpen);
        ASSERT_TRUE(w().dsets[0].is_ywted);
        ASSERT_TRUE(ui().yweightck->isChecked());
        choose(ui().fnChoose, ui().fnChoose->itemText(1));
        ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
        click(ui().fitButton);
        ASSERT_TRUE(w().dsets[0].fitted_flag);
    }
    // The entry of this text picked from the graph's context menu.
    void graph_menu(const QString& entry) {
        prompts_->menu_answers << entry;
        const QPoint global = w().canvas1->mapToGlobal(w().canvas1->rect().center());
        QContextMenuEvent e(QContextMenuEvent::Mouse, w().mapFromGlobal(global), global);
        QApplication::sendEvent(&w(), &e);
    }
    std::vector<std::string> shown_tags() {
        std::vector<std::string> out;
        for (const plot::LineRecord* l : w().canvas1->lines()) {
            out.push_back(l->label());
        }
        return out;
    }
};

TEST_F(ViewSwitchJourney, FullGraphAndBackShowTheSameFitRangeAndLimits) {
    load_and_fit();
    const View fitted = view();
    const std::vector<std::string> lines = shown_tags();
    ASSERT_FALSE(fitted.fit_x.empty());
    ASSERT_FALSE(fitted.resid_y.empty());

    choose(ui().lineSelector, QStringLiteral("Full Graph"));
    ASSERT_EQ(w().view_mode, VIEW_MODE_BOTH);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_EQ(results(), fitted.report);
    EXPECT_EQ(w().fitline.y(), fitted.fit_y);
    EXPECT_EQ(shown_tags(), lines);
    EXPECT_EQ(w().canvas1->xlim(), fitted.xlim);

    choose(ui().lineSelector, QStringLiteral("Primary Line"));
    ASSERT_EQ(w().view_mode, VIEW_MODE_LINE1);
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    expect_same(view(), fitted);
    EXPECT_EQ(shown_tags(), lines);

    // A second round trip shows it once more.
    choose(ui().lineSelector, QStringLiteral("Full Graph"));
    choose(ui().lineSelector, QStringLiteral("Primary Line"));
    expect_same(view(), fitted);
}

TEST_F(ViewSwitchJourney, ChangedInputsGiveTheNewFitAndTheFirstInputsTheFirstFit) {
    load_and_fit();
    const View weighted = view();

    // Without weights: another fit.
    click(ui().yweightck);
    ASSERT_FALSE(ui().yweightck->isChecked());
    click(ui().fitButton);
    const View unweighted = view();
    EXPECT_NE(unweighted.params, weighted.params);
    EXPECT_NE(unweighted.report, weighted.report);

    // Weights on again: the first fit, to the last bit.
    click(ui().yweightck);
    click(ui().fitButton);
    expect_same(view(), weighted);

    // A narrower range: another fit; the whole range again: the first.
    type_into(ui().xminBox, QStringLiteral("5"));
    click(ui().fitButton);
    EXPECT_NE(view().params, weighted.params);
    EXPECT_NE(ui().xminBox->text(), weighted.xmin);
    type_into(ui().xminBox, weighted.xmin);
    click(ui().fitButton);
    EXPECT_EQ(view().params, weighted.params);
    EXPECT_EQ(results(), weighted.report);
}

TEST_F(ViewSwitchJourney, NewValuesOfTheSameCountAreFittedAnew) {
    load_and_fit();
    const Array first = view().params;
    ASSERT_EQ(first.size(), 2u);

    // Subtract Fit replaces y by the residuals, point for point.
    graph_menu(QStringLiteral("Subtract Fit"));
    ASSERT_TRUE(w().baseline_ydata.has_value());
    click(ui().fitButton);
    const Array flat = view().params;
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_NEAR(flat[0], 0.0, 1e-6);
    EXPECT_NEAR(flat[1], 0.0, 1e-6);

    graph_menu(QStringLiteral("Restore Data"));
    ASSERT_FALSE(w().baseline_ydata.has_value());
    click(ui().fitButton);
    EXPECT_EQ(view().params, first);
}

}  // namespace
}  // namespace pravix::journeys
