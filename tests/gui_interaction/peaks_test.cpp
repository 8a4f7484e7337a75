// Peak picking: picked positions become start values, the fit follows the
// last peak, Escape starts over.

#include <QKeyEvent>
#include <QTest>
#include <QTextEdit>

#include "window_fixture.hpp"

namespace pravix {
namespace {

// Prepares a peak function by setting the start values, the state and the number of peaks
// directly, so no data file or function choice is needed. The tests then pick with on_press() and
// read the start values back.
class PeaksTest : public WindowTest {
protected:
    // An n-peak function: 3n + 1 start values, widths 1 and constant 0.
    void peaks(int n) {
        std::vector<Number> c;
        for (int k = 0; k < n; ++k) {
            // Each peak takes three values in the order height, width, position, so the picks fill
            // indices 0 and 2 of a triple and leave index 1 alone.
            c.insert(c.end(), {Number{0.0}, Number{1.0}, Number{0.0}});
        }
        c.push_back(Number{0.0});
        w().dsets[0].coeffs = c;
        // State 1 means that no picking is under way; pick_peaks() raises it to 2, and the end of
        // picking brings it back.
        w().gauss = 1;
        w().peakn = n;
    }
    // at() throws on an index past the last start value instead of reading beyond it.
    double start(std::size_t i) const { return to_double(window_->dsets[0].coeffs.at(i)); }
    QString last_pane_line() const {
        const QStringList lines = window_->ui->textEdit_2->toPlainText().split(QLatin1Char('\n'));
        // Splitting an empty text still gives one empty string, so there is a last line in any
        // case.
        return lines.back();
    }
};

TEST_F(PeaksTest, ThreePeaksPickedRightToLeftAreNumberedLeftToRight) {
    peaks(3);
    w().pick_peaks();
    EXPECT_EQ(w().gauss, 2);
    EXPECT_EQ(w().showcross, 1);

    w().on_press(at(30.0, 3.0));
    EXPECT_EQ(ui().textEdit_2->toPlainText(), QStringLiteral("You have selected:\nPeak 1 at [30.0 3.0]"));
    w().on_press(at(20.0, 2.0));
    // After two picks the order by x is 20, 30, so the line for peak 2 names 30 although 20 was
    // picked last.
    EXPECT_EQ(last_pane_line(), QStringLiteral("Peak 2 at [30.0 3.0]"))
        << "the largest x, not the newest pick";
    EXPECT_EQ(w().gauss, 2);
    // The third pick completes the set: the positions go to indices 2, 5 and 8 and the heights to
    // 0, 3 and 6, from left to right.
    w().on_press(at(10.0, 1.0));

    EXPECT_EQ(start(2), 10.0);
    EXPECT_EQ(start(5), 20.0);
    EXPECT_EQ(start(8), 30.0);
    EXPECT_EQ(start(0), 1.0);
    EXPECT_EQ(start(3), 2.0);
    EXPECT_EQ(start(6), 3.0);
    // Widths and the constant keep their values.
    EXPECT_EQ(start(1), 1.0);
    EXPECT_EQ(start(9), 0.0);
    // The fit has run; picking is over and the cursor off.
    EXPECT_EQ(w().gauss, 1);
    EXPECT_EQ(w().showcross, 0);
}

TEST_F(PeaksTest, OnePeakIsTakenAtOnceAndRoundedToSixDecimals) {
    peaks(1);
    w().pick_peaks();
    // Both coordinates are rounded: 1.23456789 becomes 1.234568 and 4.0000004 becomes 4.
    w().on_press(at(1.23456789, 4.0000004));
    EXPECT_DOUBLE_EQ(start(2), 1.234568);
    EXPECT_DOUBLE_EQ(start(0), 4.0);
    EXPECT_EQ(w().gauss, 1);
}

TEST_F(PeaksTest, TheFirstPickIsReportedWithItsRoundedPosition) {
    peaks(2);
    w().pick_peaks();
    // With two peaks expected, this pick does not end the picking, so its report is still the
    // whole text of the pane.
    w().on_press(at(1.23456789, -0.5));
    EXPECT_EQ(ui().textEdit_2->toPlainText(),
              QStringLiteral("You have selected:\nPeak 1 at [1.234568 -0.5]"));
}

TEST_F(PeaksTest, AFunctionWithoutPeaksNeitherWritesPastItsValuesNorWaits) {
    // A constant: one start value, no peak to place.
    w().dsets[0].coeffs = {Number{std::int64_t{5}}};
    w().gauss = 1;
    w().pick_peaks();
    w().on_press(at(2.0, 3.0));
    ASSERT_EQ(w().dsets[0].coeffs.size(), 1u);
    // The only value takes the height 3; the position 2 has no place to go and is dropped.
    EXPECT_EQ(start(0), 3.0);
    EXPECT_EQ(w().gauss, 1) << "picking ends instead of waiting";
    EXPECT_EQ(w().showcross, 0);
}

TEST_F(PeaksTest, EscapeEndsPickingAndForgetsThePicks) {
    peaks(2);
    w().pick_peaks();
    w().on_press(at(5.0, 1.0));
    ASSERT_TRUE(w().peakpos.back().has_value());
    // A planted entry lets the test see that Escape empties this map too.
    w().sub_lines.emplace(1, plot::LineRecord{});

    QTest::keyClick(&w(), Qt::Key_Escape);
    EXPECT_EQ(w().gauss, 1);
    EXPECT_EQ(w().showcross, 0);
    EXPECT_TRUE(w().sub_lines.empty());
    for (const auto& slot : w().peakpos) {
        EXPECT_FALSE(slot.has_value());
    }
    // A new picking starts from empty slots: the next pick is peak 1.
    w().pick_peaks();
    w().on_press(at(7.0, 2.0));
    EXPECT_EQ(ui().textEdit_2->toPlainText(), QStringLiteral("You have selected:\nPeak 1 at [7.0 2.0]"));
    // One of two peaks is picked, so picking goes on.
    EXPECT_EQ(w().gauss, 2);
}

TEST_F(PeaksTest, PickingStartsWithTheCrosshairFromTheViewLimits) {
    peaks(2);
    w().canvas1->set_xlim(10.0, 20.0);
    w().canvas1->set_ylim(-4.0, 8.0);
    w().pick_peaks();
    EXPECT_EQ(w().ycross.position(), 5.0);
    EXPECT_EQ(w().xcross.position(), 2.0);
}

TEST_F(PeaksTest, ResetGaussStates) {
    struct Case {
        int from;
        bool zero;
        int to;
    };
    // Without the flag only state 2 changes, falling back to 1, while 1 and 0 stay. With the flag
    // the state becomes 0.
    for (const Case c :
         {Case{2, false, 1}, Case{1, false, 1}, Case{0, false, 0}, Case{2, true, 0}, Case{1, true, 0}}) {
        w().gauss = c.from;
        // A pick is planted for each case, since the slots must be emptied whatever the state was.
        w().peakpos[3] = std::make_pair(1.0, 2.0);
        w().reset_gauss(c.zero);
        EXPECT_EQ(w().gauss, c.to) << c.from << c.zero;
        EXPECT_FALSE(w().peakpos[3].has_value());
    }
}

}  // namespace
}  // namespace pravix
