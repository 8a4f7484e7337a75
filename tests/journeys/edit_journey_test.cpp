// Changing loaded points in the data editor, and clearing the form with
// unsaved changes.

#include <QTableWidget>

#include "dialogs/dataeditor/data_window.hpp"
#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

// Adds a loaded and fitted straight line to the fixture, the state from which both tests start.
class EditJourney : public JourneyTest {
protected:
    // Five points near y = 2x. A failed ASSERT in here leaves only this helper, not the test that
    // called it.
    void load_and_fit() {
        answer_file(write_file(QStringLiteral("line.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n"));
        pick(ui().actionOpen);
        choose(ui().fnChoose, ui().fnChoose->itemText(1));
        click(ui().fitButton);
        ASSERT_TRUE(w().dsets[0].fitted_flag);
    }
};

TEST_F(EditJourney, EditDataShowsThePointsAndAnEditReachesTheLine) {
    load_and_fit();
    // Kept to show later that the refit gives a different report.
    const QString report = results();
    bool ran = false;
    answer_dialog([&](QDialog& d) -> int {
        auto* editor = qobject_cast<dataeditor::DataWindow*>(&d);
        EXPECT_NE(editor, nullptr) << d.windowTitle().toStdString();
        if (editor == nullptr) {
            return QDialog::Rejected;
        }
        ran = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTableWidget* table = editor->table;
        // Indexes count from zero, so row 2 is the third point, x = 3 and y = 6.2. Reading it
        // first proves that the edit goes to the intended cell.
        EXPECT_EQ(table->item(2, 0)->text().toDouble(), 3.0);
        EXPECT_EQ(table->item(2, 1)->text().toDouble(), 6.2);
        // Row 3's y typed anew.
        const QModelIndex cell = table->model()->index(2, 1);
        const QPoint at = table->visualRect(cell).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_NE(edit, nullptr);
        if (edit != nullptr) {
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("6"));
            // Return commits the cell editor, so the table holds the new value before Save is
            // clicked.
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QApplication::processEvents();
        click(editor->saveButton);
        return d.result();
    });
    pick(ui().actionEdit_Data);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(take_boxes().isEmpty());
    ASSERT_TRUE(w().dsets[0].y.has_value());
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3, 4, 5}));
    // Only the third y differs from the file, 6.0 in place of 6.2. The comparison is exact, so the
    // untouched values must pass through the editor unchanged.
    EXPECT_EQ(*w().dsets[0].y, (Array{2.1, 3.9, 6.0, 7.8, 10.1}));
    // The plotted line has to follow the stored data, not just the data set itself.
    EXPECT_EQ(w().line1.y(), *w().dsets[0].y);
    // The old fit is not shown for the new points; a new run fits them.
    EXPECT_FALSE(w().dsets[0].fitted_flag);
    click(ui().fitButton);
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_NE(results(), report);
    EXPECT_EQ(w().residline.y().size(), 5u);
}

TEST_F(EditJourney, ClearFormAsksAndDiscardEmptiesTheWindow) {
    load_and_fit();
    // Without unsaved changes no question would be asked, and the queued "Discard" would stay
    // behind to answer some later box.
    ASSERT_TRUE(w().needsave);
    answer_box(QStringLiteral("Discard"));
    pick(ui().actionClear_Form);
    EXPECT_EQ(take_boxes(), QStringList{QStringLiteral("Save As Project Before Continuing?")});
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix"));
    EXPECT_TRUE(results().isEmpty());
    EXPECT_FALSE(w().dsets[0].fitted_flag);
    EXPECT_FALSE(w().dataflag);
    EXPECT_TRUE(w().nofit);
    EXPECT_FALSE(w().needsave);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("n=2 Polynomial"));
    // The cleared form still holds 100 x values, so whether data is loaded shows in dataflag, not
    // in the presence of x.
    EXPECT_EQ(w().dsets[0].x->size(), 100u);
    // Nothing is fitted on the empty form.
    if (ui().fitButton->isEnabled()) {
        click(ui().fitButton);
    }
    // Holds whether the button was disabled or the click simply led to no fit.
    EXPECT_TRUE(results().isEmpty());
    EXPECT_FALSE(w().dsets[0].fitted_flag);

    // The window takes data again.
    load_and_fit();
    // No box answer was queued for this second load, which relies on needsave having been cleared
    // by the discard.
    EXPECT_FALSE(results().isEmpty());
}

}  // namespace
}  // namespace pravix::journeys
