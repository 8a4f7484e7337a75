// Data files holding nan or inf values: they load, the range boxes show
// the extent of the finite x values, and a fit over points that are not
// finite says so. Data out to the ends of the doubles stays on the graph.

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "controller_fixture.hpp"
#include "plot/graph_canvas.hpp"

namespace pravix::testing {
namespace {

using NonFiniteDataTest = ControllerTest;

const char* const kRefused =
    "Failed to fit - Data points in the fit range are not finite numbers\n"
    "Correct the nan or inf values with Edit Data\nOr narrow the fit range";

TEST_F(NonFiniteDataTest, RangeBoxesShowTheFiniteExtentAndTheFitSaysWhatStopsIt) {
    struct Case {
        const char* name;
        const char* text;
        const char* low;
        const char* high;
        bool fitted;
    };
    const Case cases[] = {
        {"x not a number, last", "1\t2.1\n2\t3.9\n3\t6.2\n4\t7.8\nnan\t5\n", "1.0000e+00", "4.0000e+00",
         true},
        {"x not a number, inside the file", "3\t6.2\nnan\t5\n1\t2.1\n2\t3.9\n4\t7.8\n", "1.0000e+00",
         "4.0000e+00", true},
        {"x infinite at both ends", "-inf\t1\n1\t2.1\n2\t3.9\n3\t6.2\n4\t7.8\ninf\t3\n", "1.0000e+00",
         "4.0000e+00", true},
        {"y not finite", "1\t2.1\n2\tnan\n3\t6.2\n4\t7.8\n5\tinf\n", "1.0000e+00", "5.0000e+00", false},
    };
    w().ui->fnChoose->setCurrentIndex(1);
    ASSERT_EQ(w().ui->PreChoose->currentText(), QStringLiteral("a*x+b"));
    answer(QStringLiteral("Continue"));  // the save question before each next load
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(QStringLiteral("data%1.txt").arg(++n), c.text);
        load_data(path);
        ASSERT_EQ(w().dsets[0].filename, path.toStdString());
        EXPECT_EQ(w().ui->xminBox->text(), QString::fromUtf8(c.low));
        EXPECT_EQ(w().ui->xmaxBox->text(), QString::fromUtf8(c.high));

        w().ui->fitButton->click();
        EXPECT_EQ(w().dsets[0].fitted_flag, c.fitted);
        EXPECT_EQ(w().ui->xminBox->text(), QString::fromUtf8(c.low));
        EXPECT_EQ(w().ui->xmaxBox->text(), QString::fromUtf8(c.high));
        if (c.fitted) {
            EXPECT_FALSE(pane().contains(QStringLiteral("Failed to fit"))) << pane().toStdString();
            EXPECT_TRUE(w().ui->textEdit->toPlainText().contains(
                QStringLiteral("X-range : (1.0000e+00 , 4.0000e+00)")))
                << w().ui->textEdit->toPlainText().toStdString();
        } else {
            EXPECT_EQ(pane(), QString::fromUtf8(kRefused));
        }
    }
}

// Data across the doubles once left the x axis at (-0.001, 0.001), off
// every point, 1 and 2 among them: both axes hold each point they can show.
TEST_F(NonFiniteDataTest, DataAcrossTheDoublesStaysOnTheGraph) {
    columns_.push_back({.x = 0, .y = 1, .header = true});
    load_data(file(QStringLiteral("wide.csv"), "x,y\n-1.5e308,-1.5e308\n0,0\n1,1\n2,2\n1.7e308,1.7e308\n"));
    EXPECT_EQ(column_dialogs_, 1);
    const Array points{-1.5e308, 0, 1, 2, 1.7e308};
    ASSERT_EQ(*w().dsets[0].x, points);
    const double edge = 0.49 * QCPRange::maxRange;
    const std::pair<double, double> shown[] = {w().canvas1->xlim(), w().canvas1->ylim()};
    for (const auto& [lo, hi] : shown) {
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
        for (const double p : points) {
            EXPECT_LE(lo, std::clamp(p, -edge, edge)) << p;
            EXPECT_GE(hi, std::clamp(p, -edge, edge)) << p;
        }
    }
}

}  // namespace
}  // namespace pravix::testing
