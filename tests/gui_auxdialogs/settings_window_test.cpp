// The settings window and the main window's launcher of it.

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSlider>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "aux_fixture.hpp"
#include "dialogs/settings/settings_window.hpp"

namespace pravix {
namespace {

using SettingsWindowTest = testing::AuxTest;

QString box_text(const SettingWindow& w, const char* name) {
    const auto* box = w.findChild<QLineEdit*>(QString::fromLatin1(name));
    return box != nullptr ? box->text() : QStringLiteral("<none>");
}

QStringList boxes(const SettingWindow& w) {
    QStringList out;
    // This order fixes the indexes used in the tests: base size, title, axis values, legend,
    // results boxes, custom box, GUI scale and residual markers. The scale is therefore at index 6
    // and val10 at index 7.
    for (const char* name : {"val", "val2", "val3", "val4", "val5", "val6", "val7", "val10"}) {
        out << box_text(w, name);
    }
    return out;
}

void ok(SettingWindow& w) {
    testing::AuxTest::click(testing::AuxTest::standard(w, QDialogButtonBox::Ok));
}

TEST_F(SettingsWindowTest, StartingPositionsAndOk) {
    // Constructor arguments first, then the box texts expected on opening, then the ratios and
    // scale expected after Ok.
    struct Case {
        const char* name;
        int basefont;
        std::vector<double> ratios;
        double resfont, custfont, marker, scale;
        QStringList shown;
        std::vector<double> ratios_back;
        double scale_back;
    };
    const auto l = [](std::initializer_list<const char*> texts) {
        QStringList out;
        for (const char* t : texts) {
            out << QString::fromLatin1(t);
        }
        return out;
    };
    // In the first case 10 * 0.75 is cut to 7, the slider raises it to its minimum of 8, and Ok
    // hands back 8 / 10 = 0.8. In the last case the base drops from 40 to 30, the second ratio
    // ends at 8 / 30, and the scale 0.2 stops at position 16, which is 0.16.
    const Case cases[] = {
        {"legend 7.5 lifted to the minimum",
         10,
         {1.2, 0.8, 0.75},
         10,
         10,
         7,
         0.1,
         l({"10", "12", "8", "8", "10", "10", "10", "7"}),
         {1.2, 0.8, 0.8},
         0.1},
        {"sizes handed back come back",
         13,
         {15.0 / 13, 14.0 / 13, 9.0 / 13},
         12,
         11,
         5,
         0.14,
         l({"13", "15", "14", "9", "12", "11", "14", "5"}),
         {15.0 / 13, 14.0 / 13, 9.0 / 13},
         0.14},
        {"values limited by the sliders",
         40,
         {1.0, 0.1, 1.0},
         4,
         25,
         25,
         0.2,
         l({"30", "30", "8", "30", "6", "18", "16", "20"}),
         {1.0, 8.0 / 30, 1.0},
         0.16},
    };
    for (const Case& c : cases) {
        // The argument before the scale is a width unit: the rows test below finds the minimum
        // width to be 35 times it.
        SettingWindow w(c.basefont, c.ratios, c.resfont, c.custfont, c.marker, 9, c.scale);
        EXPECT_EQ(boxes(w), c.shown) << c.name;
        // Until Ok the members are the arguments, even where a slider limited them.
        EXPECT_EQ(w.basefont, c.basefont);
        EXPECT_EQ(w.residmarkersize, c.marker);
        ok(w);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_TRUE(w.okay);
        EXPECT_FALSE(w.reset);
        // Ok reads the sliders, so the members now match the boxes, limits included.
        EXPECT_EQ(w.basefont, c.shown[0].toInt()) << c.name;
        // Exact comparison works because both sides come from the same division of two small whole
        // numbers.
        EXPECT_EQ(w.fontratios, c.ratios_back) << c.name;
        EXPECT_EQ(w.resfont, c.shown[4].toInt());
        EXPECT_EQ(w.custfont, c.shown[5].toInt());
        EXPECT_EQ(w.residmarkersize, c.shown[7].toInt());
        EXPECT_EQ(w.dpiscale, c.scale_back) << c.name;
    }
}

// Each Ok hands back the sizes shown, so opening and accepting the window
// again and again never changes a size.
TEST_F(SettingsWindowTest, RepeatedOkKeepsTheTitleSize) {
    // The values go round from one window to the next. Were 13 * (15 / 13) cut without the small
    // lift, the title would open at 14 in place of 15.
    int base = 13;
    std::vector<double> ratios{15.0 / 13.0, 0.8, 0.75};
    for (int round = 0; round < 5; ++round) {
        SettingWindow w(base, ratios, 10, 10, 7, 9, 0.1);
        EXPECT_EQ(box_text(w, "val2"), QStringLiteral("15")) << round;
        ok(w);
        // What Ok handed back becomes the next window's input, as the launcher does with the main
        // window's values.
        base = w.basefont;
        ratios = w.fontratios;
    }
}

TEST_F(SettingsWindowTest, SliderMovesShowPositionsAndRatiosFollowTheBase) {
    SettingWindow w(10, {1.2, 0.8, 0.8}, 10, 10, 7, 9, 0.1);
    w.show();
    // Moves the base size alone. The title, axis value and legend sliders stay at 12, 8 and 8.
    w.slider->setValue(14);
    w.slider7->setValue(12);
    EXPECT_EQ(box_text(w, "val"), QStringLiteral("14"));
    EXPECT_EQ(box_text(w, "val7"), QStringLiteral("12"));  // the position, not 0.12
    EXPECT_EQ(w.basefont, 10);                             // nothing changes before Ok
    ok(w);
    // Sizes in points are kept and the ratios are recomputed against the new base: the title goes
    // from 12 / 10 to 12 / 14.
    EXPECT_EQ(w.fontratios, (std::vector<double>{12.0 / 14, 8.0 / 14, 8.0 / 14}));
    EXPECT_EQ(w.dpiscale, 0.12);
}

TEST_F(SettingsWindowTest, RowsHeadingsAndOrder) {
    SettingWindow w(10, {1.2, 0.8, 0.75}, 10, 10, 7, 9, 0.1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(w.minimumWidth(), 35 * 9);
    QStringList order;
    QLayout* layout = w.layout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // Headings sit directly in the window's layout, while slider rows are nested layouts. For
        // a nested layout widget() is null, and qobject_cast of null is null, so control moves on
        // to the next branch.
        if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            order << label->text();
        } else if (QLayout* row = item->layout()) {
            // Relies on a row's first item being its label; with another widget there the cast
            // would give null and the call would crash.
            order << qobject_cast<QLabel*>(row->itemAt(0)->widget())->text();
        }
    }
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("Graph font sizes"), QStringLiteral("Axes Labels"),
                           QStringLiteral("Main Title"), QStringLiteral("Axes Values"),
                           QStringLiteral("Legend"), QStringLiteral("Formula and result box font sizes"),
                           QStringLiteral("Results Boxes"), QStringLiteral("Custom Box"),
                           QStringLiteral("Residual graph visibility"), QStringLiteral("Residual Markers"),
                           QStringLiteral("GUI font scaling"), QStringLiteral("GUI font")}));
    EXPECT_EQ(w.slider->minimumWidth(), 90);
    EXPECT_EQ(w.slider2->pageStep(), 1);
    // The positions are hundredths, so the GUI scale runs from 0.09 to 0.16.
    EXPECT_EQ(w.slider7->minimum(), 9);
    EXPECT_EQ(w.slider7->maximum(), 16);
}

TEST_F(SettingsWindowTest, ResetAskedAndConfirmed) {
    SettingWindow w(10, {1.2, 0.8, 0.75}, 10, 10, 7, 9, 0.1);
    w.show();
    w.slider->setValue(20);
    QString default_button;
    // Runs while the message box exists. The default button's text is copied here because the box
    // may be gone by the time the checks run. Returning the No button answers the question.
    box_answer = [&](QMessageBox& box) {
        default_button = box.defaultButton() != nullptr ? box.defaultButton()->text() : QString();
        return box.button(QMessageBox::No);
    };
    auto* reset = w.findChild<QPushButton*>(QStringLiteral("reset_button"));
    click(reset);
    ASSERT_EQ(prompts->boxes.size(), 1U);
    const BoxRecord& box = prompts->boxes.front();
    EXPECT_EQ(box.title, QStringLiteral("Reset Application"));
    EXPECT_EQ(
        box.text,
        QStringLiteral("Are you sure you want to reset the application?\nAll active work will be lost!"));
    EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_FALSE(box.has_parent);
    // The live button text still has its shortcut ampersand, while the recorded button names above
    // are without it.
    EXPECT_EQ(default_button, QStringLiteral("&No"));
    // No: the window stays as it was.
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.reset);
    EXPECT_EQ(w.slider->value(), 20);

    // The same button is clicked again, now answered with Yes, to show that the earlier No left it
    // working.
    answer_boxes(QStringLiteral("Yes"));
    click(reset);
    // A confirmed reset also closes with Accepted, so the result code alone cannot tell it from
    // Ok. The caller has to look at reset and okay.
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_TRUE(w.reset);
    EXPECT_FALSE(w.okay);
    // The slider stands at 20, yet the base is still 10: a reset hands back no sizes.
    EXPECT_EQ(w.basefont, 10);
    EXPECT_EQ(w.fontratios, (std::vector<double>{1.2, 0.8, 0.75}));
}

TEST_F(SettingsWindowTest, CancelHandsNothingBack) {
    SettingWindow w(10, {1.2, 0.8, 0.75}, 10, 10, 7, 9, 0.1);
    w.show();
    w.slider3->setValue(20);
    w.slider7->setValue(15);
    click(standard(w, QDialogButtonBox::Cancel));
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.okay);
    EXPECT_EQ(w.fontratios, (std::vector<double>{1.2, 0.8, 0.75}));
    EXPECT_EQ(w.dpiscale, 0.1);
}

// The launcher takes the window's values into the main window and sizes
// the panes from the screen's dots per inch.
TEST_F(SettingsWindowTest, LauncherAppliesAnOk) {
    MainWindow& w = window();
    // The main window's own slider holds the base font size that the launcher passes on.
    w.slider->setValue(13);
    w.fontratios = {15.0 / 13, 0.8, 0.75};
    QStringList shown;
    // Called in place of the dialog's modal loop. It works the sliders, presses Ok and returns the
    // result code the launcher acts on.
    dialog_answer = [&](QDialog& d) {
        auto& s = dynamic_cast<SettingWindow&>(d);
        shown = boxes(s);
        s.slider5->setValue(12);
        s.slider6->setValue(14);
        s.slider10->setValue(9);
        ok(s);
        return s.result();
    };
    w.set_fonts();
    ASSERT_EQ(prompts->dialogs, QStringList{QStringLiteral("Settings")});
    EXPECT_EQ(shown[0], QStringLiteral("13"));
    EXPECT_EQ(shown[1], QStringLiteral("15"));
    EXPECT_EQ(w.slider->value(), 13);
    // The untouched sizes come back as whole points: 13 * 0.8 = 10.4 becomes 10 and 13 * 0.75 =
    // 9.75 becomes 9, so these ratios change although their sliders were not moved.
    EXPECT_EQ(w.fontratios, (std::vector<double>{15.0 / 13, 10.0 / 13, 9.0 / 13}));
    EXPECT_EQ(w.resfont, 12);
    EXPECT_EQ(w.custfont, 14);
    EXPECT_EQ(w.resid_marker_size, 9);
    EXPECT_EQ(w.residline.markersize(), 9.0);
    // Pixel sizes are dots per inch times points over 100, cut to a whole number. At 96 dots per
    // inch, 12 points give 11.52 and so 11 pixels.
    EXPECT_EQ(w.ui->textEdit->font().pixelSize(), static_cast<int>(w.dpix * 12 / 100.0));
    EXPECT_EQ(w.ui->textEdit_3->font().pixelSize(), static_cast<int>(w.dpix * 12 / 100.0));
    EXPECT_EQ(w.ui->fnBox->font().pixelSize(), static_cast<int>(w.dpix * 14 / 100.0));
}

TEST_F(SettingsWindowTest, LauncherTakesANewScale) {
    MainWindow& w = window();
    w.dpiscale = 0.1;
    dialog_answer = [&](QDialog& d) {
        auto& s = dynamic_cast<SettingWindow&>(d);
        s.slider7->setValue(13);
        ok(s);
        return s.result();
    };
    w.set_fonts();
    EXPECT_EQ(w.dpiscale, 0.13);
    // The px member has to follow the scale. At 96 dots per inch it would be 96 * 0.13 = 12.48,
    // cut to 12.
    EXPECT_EQ(w.px, static_cast<int>(w.dpix * 0.13));
}

TEST_F(SettingsWindowTest, LauncherCancelChangesNothing) {
    MainWindow& w = window();
    // Copies taken before the launch, since the comparison afterwards is with the main window's
    // live members.
    const std::vector<double> ratios = w.fontratios;
    const int resfont = w.resfont;
    dialog_answer = [&](QDialog& d) {
        auto& s = dynamic_cast<SettingWindow&>(d);
        s.slider2->setValue(30);
        s.slider5->setValue(18);
        click(standard(s, QDialogButtonBox::Cancel));
        return s.result();
    };
    w.set_fonts();
    EXPECT_EQ(w.fontratios, ratios);
    EXPECT_EQ(w.resfont, resfont);
}

}  // namespace
}  // namespace pravix
