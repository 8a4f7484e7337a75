// The line-width slider and what the settings window hands back: sizes,
// scale, pane fonts, and the reset that starts a new instance.

#include <QCoreApplication>
#include <QSettings>
#include <QSlider>
#include <QTextEdit>

#include "dialogs/settings/settings_window.hpp"
#include "window_fixture.hpp"

namespace pravix {
namespace {

class SettingsTest : public WindowTest {
protected:
    // Builds a confirmed choice with fixed sizes, so a test varies only the scale. Passing the
    // window's own scale leaves the layout unit as it is.
    SettingsChoice ok_with(double dpiscale) {
        SettingsChoice c;
        c.okay = true;
        c.basefont = 20;
        c.fontratios = {1.5, 0.5, 0.6};
        c.resfont = 10;
        c.custfont = 12;
        c.residmarkersize = 4;
        c.dpiscale = dpiscale;
        return c;
    }
};

TEST_F(SettingsTest, LineWidthSliderSetsLineOnesWidths) {
    const double line2_width = w().line2.linewidth();
    struct Case {
        int value;
        int linesize;
        double width;
    };
    // The line size is one less than the slider's value. The width is 0.4 times the value, so 14
    // gives 5.6 and 7 gives 2.8, but the lowest setting gives 1.2 rather than 0.4.
    for (const Case c : {Case{1, 0, 1.2}, Case{14, 13, 5.6}, Case{7, 6, 2.8}}) {
        w().slider2->setValue(c.value);
        EXPECT_EQ(w().linesize, c.linesize) << c.value;
        EXPECT_EQ(w().line1.linewidth(), c.width) << c.value;
        EXPECT_EQ(w().fitline.linewidth(), c.width) << c.value;
        // The label shows the slider's own value, not the line size derived from it.
        EXPECT_EQ(w().slideval2->text(), QString::number(c.value));
    }
    EXPECT_EQ(w().line2.linewidth(), line2_width) << "Line 2 keeps its width";
}

TEST_F(SettingsTest, OkAppliesSizesAndPaneFontsAtTheSameScale) {
    // A fixed resolution keeps the expected pixel sizes independent of the screen the test runs
    // on.
    w().dpix = 96.0;
    const int px = w().px;
    w()._apply_settings_choice(ok_with(w().dpiscale));
    EXPECT_EQ(w().slider->value(), 20);
    EXPECT_EQ(w().slideval->text(), QStringLiteral("20"));
    EXPECT_EQ(w().fontratios, (std::vector<double>{1.5, 0.5, 0.6}));
    EXPECT_EQ(w().px, px);
    for (QTextEdit* pane : {ui().textEdit, ui().textEdit_2, ui().textEdit_3}) {
        // The panes follow resfont, where 10 ends up as 9 pixels; the function box below follows
        // custfont, where 12 becomes 11.
        EXPECT_EQ(pane->font().pixelSize(), 9) << pane->objectName().toStdString();
        EXPECT_EQ(pane->font().family(), QStringLiteral("Tahoma"));
    }
    EXPECT_EQ(ui().fnBox->font().pixelSize(), 11);
    EXPECT_EQ(w().resid_marker_size, 4);
    EXPECT_EQ(w().residline.markersize(), 4.0);
}

TEST_F(SettingsTest, ANewScaleLaysTheWindowOutAgain) {
    w().dpix = 96.0;
    w()._apply_settings_choice(ok_with(0.12));
    EXPECT_EQ(w().dpiscale, 0.12);
    // The unit is the resolution times the scale, cut to a whole number: 96 * 0.12 = 11.52 gives
    // 11.
    EXPECT_EQ(w().px, 11);
    EXPECT_EQ(w().font().pixelSize(), 11) << "laid out in the new unit";
}

TEST_F(SettingsTest, OkOnAFittedLineTakesItsFitLineAway) {
    w().dsets[0].fitted_flag = true;
    // Starting from 2 makes the 0 expected afterwards a real change.
    w().showcross = 2;
    w()._apply_settings_choice(ok_with(w().dpiscale));
    EXPECT_EQ(w().showcross, 0);
}

TEST_F(SettingsTest, NeitherFlagChangesNothing) {
    const auto ratios = w().fontratios;
    const int slider = w().slider->value();
    // The choice carries a new scale, ratios and font size, so applying it by mistake would show
    // in one of the checks below.
    SettingsChoice c = ok_with(0.15);
    c.okay = false;
    w()._apply_settings_choice(c);
    EXPECT_EQ(w().fontratios, ratios);
    EXPECT_EQ(w().slider->value(), slider);
    EXPECT_NE(w().dpiscale, 0.15);
}

TEST_F(SettingsTest, RelaunchArgumentsLeaveOutTheProgram) {
    EXPECT_EQ(relaunch_arguments_from({QStringLiteral("/opt/pravix")}), QStringList{});
    EXPECT_EQ(relaunch_arguments_from({QStringLiteral("/opt/pravix"), QStringLiteral("/data/run.pxp")}),
              QStringList{QStringLiteral("/data/run.pxp")});
    // An empty list has no program name to drop and gives an empty list back.
    EXPECT_EQ(relaunch_arguments_from({}), QStringList{});
}

TEST_F(SettingsTest, ResetClearsTheStoreAndStartsAnewOnlyAfterClosing) {
    {
        auto s = settings::open_settings();
        // A stored value gives the reset something to clear.
        s->setValue(QStringLiteral("Marker Scale"), 2.0);
    }
    w().show();
    // Unsaved work makes the window ask before it closes, which is the question answered below.
    w().needsave = true;
    answer(QStringLiteral("Close"));  // close without saving
    std::vector<std::pair<QString, QStringList>> started;
    std::size_t boxes_at_start = 0;
    // Records the start instead of launching a process. The number of boxes shown by then proves
    // the order: the window asks first and starts the new instance only afterwards.
    w().relaunch_starter = [&](const QString& program, const QStringList& args) {
        boxes_at_start = prompts_->boxes.size();
        started.emplace_back(program, args);
        // Returning true reports a successful start; with false the window would stay open.
        return true;
    };
    SettingsChoice c;
    c.reset = true;
    w()._apply_settings_choice(c);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(boxes_at_start, 1u) << "the close question came first";
    EXPECT_FALSE(w().isVisible());
    EXPECT_EQ(started[0].first, QCoreApplication::applicationFilePath());
    EXPECT_EQ(started[0].second, relaunch_arguments_from(QCoreApplication::arguments()));
    EXPECT_TRUE(w().resetting_defaults);
    // Closing must not store the old values again, or the new instance would not begin with the
    // defaults.
    EXPECT_TRUE(settings::open_settings()->allKeys().isEmpty()) << "nothing was written back";
}

TEST_F(SettingsTest, TheSettingsWindowsResetStartsAnewWithTheCommandLineLessTheProgram) {
    w().show();
    std::vector<QStringList> started;
    w().relaunch_starter = [&started](const QString&, const QStringList& args) {
        started.push_back(args);
        return true;
    };
    QStringList dialogs;
    // Takes the place of the fixture's prompter until the end of the test and answers dialogs in
    // code, so none waits for a user.
    const ScopedPrompter scripted(
        std::make_unique<ScriptedPrompter>(ScriptedPrompter::BoxAnswer{}, [&dialogs](QDialog& d) {
            dialogs << QString::fromLatin1(d.metaObject()->className());
            // Only the settings window gets the reset flag; the list of class names shows that no
            // other dialog was opened.
            if (auto* window = dynamic_cast<SettingWindow*>(&d))
                window->reset = true;  // "Reset to Defaults" confirmed
            return static_cast<int>(QDialog::Accepted);
        }));
    w().set_fonts();
    ASSERT_EQ(dialogs, QStringList{QStringLiteral("pravix::SettingWindow")});
    ASSERT_EQ(started.size(), 1u);
    // The first argument is the program itself, which is passed separately, so the new instance
    // gets the rest.
    EXPECT_EQ(started[0], QCoreApplication::arguments().mid(1));
    EXPECT_FALSE(w().isVisible());
}

TEST_F(SettingsTest, AResetWhoseCloseIsRefusedStartsNothing) {
    w().show();
    w().needsave = true;
    answer(QString());  // the save question dismissed: the window stays
    int starts = 0;
    // The starter would report success, so a count of 0 means that it was not called at all.
    w().relaunch_starter = [&starts](const QString&, const QStringList&) { return ++starts > 0; };
    SettingsChoice c;
    c.reset = true;
    w()._apply_settings_choice(c);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(w().isVisible());
    // The window lives on after the refusal, so both marks of the reset must be down again.
    EXPECT_FALSE(w().resetting_defaults);
    EXPECT_FALSE(w().relaunch_on_close);
}

TEST_F(SettingsTest, AFailedRelaunchKeepsTheWindowOpen) {
    w().show();
    // A starter that returns false plays a process that could not be launched.
    w().relaunch_starter = [](const QString&, const QStringList&) { return false; };
    SettingsChoice c;
    c.reset = true;
    w()._apply_settings_choice(c);
    EXPECT_TRUE(w().isVisible());
    EXPECT_FALSE(w().resetting_defaults);
    // back() needs at least one box, so an empty list has to end the test here.
    ASSERT_FALSE(prompts_->boxes.empty());
    EXPECT_EQ(prompts_->boxes.back().text, QStringLiteral("An unexpected error occurred"));
    // Only part of the informative text is compared, which leaves room for further details around
    // it.
    EXPECT_TRUE(prompts_->boxes.back().informative.contains(
        QStringLiteral("Failed to relaunch after resetting settings")));
}

}  // namespace
}  // namespace pravix
