// The x-error button and the x-weight box of the current line.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "window_fixture.hpp"

namespace pravix {
namespace {

class XerrTest : public WindowTest {
protected:
    // Line 1 with x errors on and σX values for active, excluded and
    // deleted points.
    void line_with_sigma_x() {
        FitData& ds = w().dsets[0];
        ds.x = Array{1, 2, 3, 4};
        ds.y = Array{2, 4, 6, 8};
        ds.xweights = Array{0.1, 0.1, 0.1, 0.1};
        ds.exx = Array{5};
        ds.exy = Array{10};
        ds.exxweights = Array{0.2};
        ds.delx = Array{6};
        ds.dely = Array{12};
        ds.delxweights = Array{0.3};
        ds.xerr_enabled = true;
        ds.is_xwted = true;
        ds.errs_bounds[5] = true;
        ui().xerrButton->setChecked(true);
        ui().fitType->setCurrentIndex(2);
        ui().fitType->setEnabled(false);
        ui().xweightck->setEnabled(true);
        ui().xweightck->setChecked(true);
    }
    void sigma_x_kept(const char* name) {
        const FitData& ds = w().dsets[0];
        EXPECT_TRUE(ui().xerrButton->isChecked()) << name;
        EXPECT_TRUE(ds.xerr_enabled) << name;
        EXPECT_TRUE(ds.xweights && ds.exxweights && ds.delxweights) << name;
        EXPECT_TRUE(ds.is_xwted) << name;
        EXPECT_TRUE(ui().xweightck->isChecked()) << name;
        EXPECT_EQ(ui().fitType->currentIndex(), 2) << name;
    }
};

TEST_F(XerrTest, SwitchingOffAsksFirstAndCancelChangesNothing) {
    line_with_sigma_x();
    answer(QStringLiteral("Cancel"));
    ui().xerrButton->click();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const BoxRecord& box = prompts_->boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Pravix"));
    EXPECT_EQ(box.text, QStringLiteral("X-Weights will be lost\n\nSave Project?"));
    EXPECT_EQ(box.buttons.size(), 3);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_TRUE(box.has_parent);
    EXPECT_EQ(box.font_pixel_size, w().px);
    sigma_x_kept("cancel");

    // Closing the box counts as Cancel.
    answer(QString());
    ui().xerrButton->click();
    sigma_x_kept("dismissed");
}

TEST_F(XerrTest, ASaveThatFailsOrIsCancelledKeepsTheValues) {
    line_with_sigma_x();
    answer(QStringLiteral("Save"));
    // No save flow at all, then one that does not write the file.
    ui().xerrButton->click();
    sigma_x_kept("no save flow");
    int saves = 0;
    w().save_project_as_hook = [&saves] {
        ++saves;
        return false;
    };
    ui().xerrButton->click();
    EXPECT_EQ(saves, 1);
    sigma_x_kept("failed save");

    // A save that writes the project lets the values go.
    w().save_project_as_hook = [&saves] {
        ++saves;
        return true;
    };
    ui().xerrButton->click();
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(w().dsets[0].xweights.has_value());
    EXPECT_FALSE(ui().xerrButton->isChecked());
}

TEST_F(XerrTest, DiscardDropsEverySigmaXAndFreesTheFitType) {
    line_with_sigma_x();
    answer(QStringLiteral("Discard"));
    ui().xerrButton->click();
    const FitData& ds = w().dsets[0];
    EXPECT_FALSE(ds.xerr_enabled);
    EXPECT_FALSE(ds.xweights.has_value());
    EXPECT_FALSE(ds.exxweights.has_value());
    EXPECT_FALSE(ds.delxweights.has_value());
    EXPECT_FALSE(ds.is_xwted);
    EXPECT_FALSE(ds.errs_bounds[5]);
    EXPECT_FALSE(ui().xweightck->isChecked());
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Levenberg-Marquardt"));
    EXPECT_TRUE(ui().fitType->isEnabled());
    // The points themselves stay.
    EXPECT_EQ(ds.x->size(), 4u);
    EXPECT_EQ(ds.exx->size(), 1u);
}

TEST_F(XerrTest, NoQuestionWithoutSigmaXOrFromTheFormReset) {
    ui().xerrButton->click();  // on
    EXPECT_TRUE(w().dsets[0].xerr_enabled);
    EXPECT_EQ(ui().fitType->currentText(), QStringLiteral("Orthogonal Distance"));
    EXPECT_FALSE(ui().fitType->isEnabled());
    ui().xerrButton->click();  // off, no σX values: no question
    EXPECT_TRUE(prompts_->boxes.empty());
    EXPECT_EQ(ui().fitType->currentIndex(), 0);

    // The reset and the data loader pass messg false.
    line_with_sigma_x();
    ui().xerrButton->setChecked(false);
    w().enable_xerr(true, false, false);
    EXPECT_TRUE(prompts_->boxes.empty());
    EXPECT_FALSE(w().dsets[0].xweights.has_value());
}

TEST_F(XerrTest, ApplyingXWeights) {
    line_with_sigma_x();  // x errors on, the box checked

    ui().xweightck->click();  // off: the fit type stays locked while x errors are on
    EXPECT_FALSE(w().dsets[0].errs_bounds[5]);
    EXPECT_TRUE(w().dsets[0].is_xwted);
    EXPECT_EQ(ui().fitType->currentIndex(), 2);
    EXPECT_FALSE(ui().fitType->isEnabled());
    EXPECT_TRUE(ui().xweightck->isEnabled());

    ui().xweightck->click();  // on again
    EXPECT_TRUE(w().dsets[0].errs_bounds[5]);
    EXPECT_TRUE(ui().xweightck->isChecked());
    EXPECT_EQ(ui().fitType->currentIndex(), 2);
    EXPECT_FALSE(ui().fitType->isEnabled());

    // With x errors off the box is not offered: the control refresh takes
    // it away and frees the fit type.
    ui().xerrButton->setChecked(false);
    w().set_xerror(false);
    EXPECT_FALSE(ui().xweightck->isChecked());
    EXPECT_FALSE(ui().xweightck->isEnabled());
    EXPECT_TRUE(ui().fitType->isEnabled());
}

TEST_F(XerrTest, AskingForXWeightsThatDoNotExistLeavesTheBoxUnchecked) {
    ui().xweightck->setEnabled(true);
    ui().xweightck->click();  // the data editor opens and yields nothing
    EXPECT_FALSE(ui().xweightck->isChecked());
    EXPECT_FALSE(w().dsets[0].errs_bounds[5]);
    EXPECT_FALSE(w().dsets[0].is_xwted);
}

}  // namespace
}  // namespace pravix
