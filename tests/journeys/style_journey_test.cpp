// The graph style dialog: fixed axis limits, a marker and a colour for the
// data, kept in the project and shown again by a new window.

#include <QDialogButtonBox>

#include "dialogs/graphstyle/figure_options_window.hpp"
#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

class StyleJourney : public JourneyTest {
protected:
    // Replaces a field's text by typing, without Return (which would press
    // the dialog's default button).
    static void retype(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    QAction* recent_entry(const QString& file) {
        for (QAction* a : w().recent->actions()) {
            if (a->text() == file) {
                return a;
            }
        }
        return nullptr;
    }
};

TEST_F(StyleJourney, LimitsMarkerAndColourSurviveSaveAndReopen) {
    answer_file(write_file(QStringLiteral("line.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n"));
    pick(ui().actionOpen);
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    click(ui().fitButton);
    ASSERT_TRUE(w().dsets[0].fitted_flag);

    bool styled = false;
    answer_dialog([&](QDialog& d) -> int {
        auto* style = qobject_cast<FigureOptionsWindow*>(&d);
        EXPECT_NE(style, nullptr) << d.windowTitle().toStdString();
        if (style == nullptr) {
            return QDialog::Rejected;
        }
        styled = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        retype(style->xmin_edit, QStringLiteral("0"));
        retype(style->xmax_edit, QStringLiteral("6"));
        retype(style->ymin_edit, QStringLiteral("-1"));
        retype(style->ymax_edit, QStringLiteral("12"));
        EXPECT_EQ(style->current_target_key, std::optional<std::string>("data_line"));
        choose(style->marker_combo, QStringLiteral("Square"));
        retype(style->color_edit, QStringLiteral("#ff0000"));
        // The fit line comes with blank marker colours that OK refuses (see
        // DISABLED_UntouchedDialogAcceptsAfterAFit): the user fills them in.
        choose(style->target_combo, QStringLiteral("Fit"));
        for (QLineEdit* edit : {style->face_edit, style->edge_edit}) {
            if (edit->text().isEmpty()) {
                EXPECT_TRUE(edit->isEnabled());
                retype(edit, QStringLiteral("#0000ff"));
            }
        }
        auto* buttons = d.findChild<QDialogButtonBox*>();
        EXPECT_NE(buttons, nullptr);
        if (buttons != nullptr) {
            click(buttons->button(QDialogButtonBox::Ok));
        }
        return d.result();
    });
    take_boxes();
    // The Customize tool under the graph.
    QAction* customize = w().toolbar->action_named(QStringLiteral("Customize"));
    ASSERT_NE(customize, nullptr);
    auto* tool = qobject_cast<QAbstractButton*>(w().toolbar->widgetForAction(customize));
    ASSERT_NE(tool, nullptr);
    click(tool);
    ASSERT_TRUE(styled);
    const QStringList shown_boxes = take_boxes();
    EXPECT_TRUE(shown_boxes.isEmpty()) << shown_boxes.join(u'|').toStdString();

    const plot::Rgba red{1.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(w().canvas1->xlim(), (std::pair<double, double>(0.0, 6.0)));
    EXPECT_EQ(w().canvas1->ylim(plot::AxesId::main), (std::pair<double, double>(-1.0, 12.0)));
    EXPECT_EQ(w().line1.resolved_marker(), plot::MarkerShape::square);
    EXPECT_EQ(w().line1.resolved_color(), red);

    // A new run keeps the fixed limits.
    click(ui().fitButton);
    EXPECT_EQ(w().canvas1->xlim(), (std::pair<double, double>(0.0, 6.0)));

    const QString project = path(QStringLiteral("styled.pxp"));
    answer_file(project);
    pick(ui().actionSave_Project_As);
    ASSERT_TRUE(QFile::exists(project));
    close_window();
    open_window();
    QAction* entry = recent_entry(project);
    ASSERT_NE(entry, nullptr);
    pick(entry);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(w().canvas1->xlim(), (std::pair<double, double>(0.0, 6.0)));
    EXPECT_EQ(w().canvas1->ylim(plot::AxesId::main), (std::pair<double, double>(-1.0, 12.0)));
    EXPECT_EQ(w().line1.resolved_marker(), plot::MarkerShape::square);
    EXPECT_EQ(w().line1.resolved_color(), red);
}

// After a fit the Fit line's marker colours follow its colour: the untouched
// dialog accepts (they once arrived blank and OK was refused).
TEST_F(StyleJourney, UntouchedDialogAcceptsAfterAFit) {
    answer_file(write_file(QStringLiteral("line.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n"));
    pick(ui().actionOpen);
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    click(ui().fitButton);
    int result = -1;
    answer_dialog([&](QDialog& d) -> int {
        d.show();
        auto* buttons = d.findChild<QDialogButtonBox*>();
        EXPECT_NE(buttons, nullptr);
        if (buttons != nullptr) {
            click(buttons->button(QDialogButtonBox::Ok));
        }
        result = d.result();
        return result;
    });
    take_boxes();
    QAction* customize = w().toolbar->action_named(QStringLiteral("Customize"));
    ASSERT_NE(customize, nullptr);
    click(qobject_cast<QAbstractButton*>(w().toolbar->widgetForAction(customize)));
    EXPECT_EQ(take_boxes(), QStringList());
    EXPECT_EQ(result, QDialog::Accepted);
}

}  // namespace
}  // namespace pravix::journeys
