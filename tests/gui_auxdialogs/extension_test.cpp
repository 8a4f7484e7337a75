// The fit-line extension dialog and its launcher in the main window.

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTextEdit>

#include <cmath>
#include <limits>

#include "../forms/ui_mainwindow.h"
#include "aux_fixture.hpp"
#include "dialogs/extension/extension_window.hpp"

namespace pravix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using ExtensionTest = testing::AuxTest;

TEST_F(ExtensionTest, FactorsShownAndHandedBackByOk) {
    struct Case {
        double factor;
        const char* shown;
        double back;
    };
    const Case cases[] = {
        {10.0, "0.10", 10.0},  {4.0, "0.25", 4.0},        {1.0, "1.00", 1.0},
        {0.5, "2.00", 0.5},    {3.0, "0.33", 1.0 / 0.33},  // the multiplier as displayed, not 1/3
        {250.0, "0.00", kInf}, {kInf, "0.00", kInf},      {5e-4, "1000.00", 0.001},
        {0.0, "0.10", 10.0},   {-2.0, "0.10", 10.0},      {kNaN, "0.10", 10.0},
    };
    for (const Case& c : cases) {
        ExtensionWindow w(QStringLiteral("Primary Line"), c.factor, c.factor, 9);
        EXPECT_EQ(w.left_spin->text(), QString::fromLatin1(c.shown)) << c.factor;
        EXPECT_EQ(w.right_spin->text(), QString::fromLatin1(c.shown)) << c.factor;
        click(standard(w, QDialogButtonBox::Ok));
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_TRUE(w.okay);
        EXPECT_EQ(w.left_margin, c.back) << c.factor;
        EXPECT_EQ(w.right_margin, c.back) << c.factor;
    }
}

TEST_F(ExtensionTest, Conversions) {
    using E = ExtensionWindow;
    EXPECT_EQ(E::_factor_to_multiplier(-kInf), 0.0);  // the infinity test comes first
    EXPECT_EQ(E::_factor_to_multiplier(kInf), 0.0);
    EXPECT_EQ(E::_factor_to_multiplier(QStringLiteral("4")), 0.25);
    for (const QVariant& v :
         {QVariant(0.0), QVariant(-3), QVariant(kNaN), QVariant(QStringLiteral("abc")), QVariant()}) {
        EXPECT_DOUBLE_EQ(E::_factor_to_multiplier(v), 0.1) << v.toString().toStdString();
    }
    EXPECT_EQ(E::_multiplier_to_factor(0.0), kInf);
    EXPECT_EQ(E::_multiplier_to_factor(-0.0), kInf);
    EXPECT_EQ(E::_multiplier_to_factor(QStringLiteral("0.5")), 2.0);
    for (const QVariant& v : {QVariant(-1.0), QVariant(kNaN), QVariant(QStringLiteral("x")), QVariant()}) {
        EXPECT_DOUBLE_EQ(E::_multiplier_to_factor(v), 10.0) << v.toString().toStdString();
    }
}

TEST_F(ExtensionTest, ResetThenCancelOrOk) {
    {
        ExtensionWindow w(QStringLiteral("Secondary Line"), 3.0, 250.0, 9);
        click(w.reset_button);
        EXPECT_EQ(w.left_spin->text(), QStringLiteral("0.10"));
        EXPECT_EQ(w.right_spin->text(), QStringLiteral("0.10"));
        EXPECT_TRUE(w.isVisible());  // Reset does not end the run
        click(standard(w, QDialogButtonBox::Cancel));
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_FALSE(w.okay);
        EXPECT_EQ(w.left_margin, 3.0);
        EXPECT_EQ(w.right_margin, 250.0);
    }
    {
        ExtensionWindow w(QStringLiteral("Secondary Line"), 3.0, 250.0, 9);
        click(w.reset_button);
        click(standard(w, QDialogButtonBox::Ok));
        EXPECT_TRUE(w.okay);
        EXPECT_EQ(w.left_margin, 10.0);
        EXPECT_EQ(w.right_margin, 10.0);
    }
    {
        // The title bar's close button: rejected, factors as given.
        ExtensionWindow w(QStringLiteral("Secondary Line"), 0.0, kInf, 9);
        w.show();
        w.close();
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_FALSE(w.okay);
        EXPECT_EQ(w.left_margin, 0.0);
        EXPECT_EQ(w.right_margin, kInf);
    }
}

TEST_F(ExtensionTest, TitleFontAndWidth) {
    ExtensionWindow w(QStringLiteral("Function Line"), 10, 10, 9);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Fit Extension: Function Line"));
    EXPECT_EQ(w.minimumWidth(), 27 * 9);
    EXPECT_EQ(w.font().pixelSize(), 9);
    EXPECT_EQ(w.left_spin->singleStep(), 0.1);
    EXPECT_EQ(w.left_spin->maximum(), 1000.0);
}

// The menu action opens the dialog for the current line and stores what it
// hands back; an edit of a fitted line with the switch on refits it.
TEST_F(ExtensionTest, LauncherStoresTheFactorsAndRefitsOnAChange) {
    MainWindow& w = window();
    w.dsets[0].left_margin = kNaN;  // unusable: shown as the window's default
    w.dsets[0].right_margin = 4.0;
    QString title;
    double shown_left = 0.0;
    dialog_answer = [&](QDialog& d) {
        auto& ext = dynamic_cast<ExtensionWindow&>(d);
        title = ext.windowTitle();
        shown_left = ext.left_spin->value();
        ext.left_spin->setValue(0.0);  // no extension on the left
        click(standard(ext, QDialogButtonBox::Ok));
        return ext.result();
    };
    w.editExtensionAction->setEnabled(true);
    w.editExtensionAction->trigger();
    EXPECT_EQ(title, QStringLiteral("Fit Extension: Primary Line"));
    EXPECT_EQ(shown_left, 0.1);
    EXPECT_EQ(w.dsets[0].left_margin, kInf);
    EXPECT_EQ(w.dsets[0].right_margin, 4.0);

    // A straight line fitted over x = 0..4 with the extension switch on:
    // no extension on the left, a quarter of the range on the right.
    const Array x{0, 1, 2, 3, 4};
    const Array y{1, 3, 5, 7, 9};
    w.dsets[0].x = x;
    w.dsets[0].y = y;
    w.line1.set_data(x, y);
    w.dataflag = true;
    w.nofit = false;
    w.set_lims(true, false);
    w.ui->fnChoose->setCurrentIndex(1);
    ASSERT_EQ(w.ui->PreChoose->currentText(), QStringLiteral("a*x+b"));
    w.scalefit = true;
    w.run_fit(false);
    ASSERT_TRUE(w.dsets[0].fitted_flag);
    ASSERT_FALSE(w.fitline.x().empty());
    EXPECT_DOUBLE_EQ(w.fitline.x().front(), 0.0);
    EXPECT_DOUBLE_EQ(w.fitline.x().back(), 5.0);

    // Ok without a change stores the factors and starts no refit: the drawn
    // fit stays as it was, even where it no longer matches the factors.
    w.dsets[0].right_margin = 1.0;
    dialog_answer = [&](QDialog& d) {
        click(standard(d, QDialogButtonBox::Ok));
        return d.result();
    };
    w.edit_current_line_extension();
    EXPECT_EQ(w.dsets[0].left_margin, kInf);
    EXPECT_EQ(w.dsets[0].right_margin, 1.0);
    EXPECT_DOUBLE_EQ(w.fitline.x().back(), 5.0);

    // A change of a fitted line with the switch on refits it to the new reach.
    dialog_answer = [&](QDialog& d) {
        auto& ext = dynamic_cast<ExtensionWindow&>(d);
        ext.right_spin->setValue(0.5);
        click(standard(ext, QDialogButtonBox::Ok));
        return ext.result();
    };
    w.edit_current_line_extension();
    EXPECT_EQ(w.dsets[0].right_margin, 2.0);
    EXPECT_DOUBLE_EQ(w.fitline.x().front(), 0.0);
    EXPECT_DOUBLE_EQ(w.fitline.x().back(), 6.0);
    EXPECT_TRUE(w.dsets[0].fitted_flag);
}

TEST_F(ExtensionTest, CancelledOrFullGraphChangesNothing) {
    MainWindow& w = window();
    w.dsets[0].left_margin = 5.0;
    dialog_answer = [&](QDialog& d) {
        auto& ext = dynamic_cast<ExtensionWindow&>(d);
        ext.left_spin->setValue(2.0);
        click(standard(ext, QDialogButtonBox::Cancel));
        return ext.result();
    };
    w.edit_current_line_extension();
    EXPECT_EQ(w.dsets[0].left_margin, 5.0);
    EXPECT_EQ(prompts->dialogs.size(), 1);

    w.view_mode = VIEW_MODE_BOTH;
    w.edit_current_line_extension();
    EXPECT_EQ(prompts->dialogs.size(), 1);  // no dialog in Full Graph
}

}  // namespace
}  // namespace pravix
