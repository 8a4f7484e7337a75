/*
 * Drives the real main window without a user and compares its widgets, fields, stored settings and
 * message boxes with what is expected. The window is built on first use, so a test can store
 * settings beforehand, and dropping it and asking again acts as a restart. Message boxes are
 * answered by a callback that tests can change at any moment, and the boxes shown are recorded for
 * checking. The CloseFlow tests build on the same fixture and follow unsaved work, the session's
 * data files and the settings file through a close.
 */
#include "mainwindow/mainwindow.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include "qt_printers.hpp"

#include <memory>

#include "../forms/ui_mainwindow.h"
#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"

namespace pravix {
namespace {

// Adds a replaceable answer and the settings path to the shared window fixture.
class MainWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        // The path is kept so that settings_written() can look for the file without opening the
        // settings.
        ini_ = settings_path();
        // The callback reads answer_ when a box appears, not when it is installed. A test can thus
        // change its answer without a new prompter, and the recorded boxes pile up until the test
        // clears them. With no answer set, a box gets a null button.
        ASSERT_NO_FATAL_FAILURE(install_prompter(
            [this](QMessageBox& box) -> QAbstractButton* { return answer_ ? answer_(box) : nullptr; }));
    }
    // Do not keep the returned reference across window_.reset(); the next call builds a different
    // window.
    MainWindow& window() {
        if (!window_) {
            window_ = std::make_unique<MainWindow>();
        }
        return *window_;
    }
    // Answers every box with the button of this text ("" dismisses it).
    void answer(const QString& text) {
        answer_ = [text](QMessageBox& box) { return ScriptedPrompter::button_by_text(box, text); };
    }
    bool settings_written() { return QFile::exists(ini_); }

    QString ini_;
    std::function<QAbstractButton*(QMessageBox&)> answer_;
};

TEST_F(MainWindowTest, ConstructedStateMatchesTheStartingForm) {
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Pravix"));
    EXPECT_FALSE(w.isVisible());
    EXPECT_GE(w.dpix, 95.0);
    // The factor 0.1 is the scale in use when none is stored. The product is cut, not rounded, so
    // 96 dots per inch would give 9.
    EXPECT_EQ(w.px, static_cast<int>(w.dpix * 0.1));

    // The starting line has 100 points from 0 to 1, which is why the fit limits below are the
    // indexes 0 and 99 and the limit lines stand at 0.0 and 1.0.
    ASSERT_TRUE(w.dsets[0].x.has_value());
    ASSERT_EQ(w.dsets[0].x->size(), 100u);
    EXPECT_EQ(w.dsets[0].x->front(), 0.0);
    EXPECT_EQ(w.dsets[0].x->back(), 1.0);
    EXPECT_EQ(*w.dsets[0].y, Array(100, 0.0));
    EXPECT_TRUE(w.dsets[0].filename.empty());
    EXPECT_FALSE(w.dsets[1].x.has_value());
    EXPECT_FALSE(w.dataflag);
    EXPECT_TRUE(w.nofit);
    EXPECT_EQ(w.lowlim_n, 0);
    EXPECT_EQ(w.highlim_n, 99);
    EXPECT_EQ(w.view_mode, VIEW_MODE_LINE1);
    EXPECT_FALSE(w.plotoff);

    Ui::MainWindow& ui = *w.ui;
    EXPECT_EQ(ui.fnBox->toPlainText(), QStringLiteral("a*x^2+b*x+c"));
    EXPECT_EQ(ui.predBox->currentText(), QStringLiteral("68% Confidence"));
    EXPECT_EQ(ui.sigmaBox->currentIndex(), 0);
    EXPECT_FALSE(ui.sigmaBox->isEnabled());
    auto* types = qobject_cast<QStandardItemModel*>(ui.fitType->model());
    ASSERT_NE(types, nullptr);
    EXPECT_FALSE(types->item(2)->isEnabled());
    EXPECT_TRUE(types->item(1)->isEnabled());
    EXPECT_FALSE(ui.tabWidget->isTabVisible(1));
    EXPECT_EQ(ui.tabWidget->tabPosition(), QTabWidget::South);
    EXPECT_FALSE(ui.actionSave_Integral_Data->isVisible());
    EXPECT_FALSE(ui.actionSave_Derivative_Data->isVisible());
    for (QWidget* off : std::initializer_list<QWidget*>{ui.xweightck, ui.yweightck, ui.errorck, ui.compck}) {
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    }
    EXPECT_EQ(ui.fitButton->text(), QStringLiteral("Run Fit"));
    EXPECT_EQ(ui.fitOptions->text(), QStringLiteral("Fitting Coefficients"));
    EXPECT_EQ(ui.lineSelector->itemText(0), QStringLiteral("Primary Line"));
    EXPECT_EQ(ui.lineSelector->itemText(1), QStringLiteral("Secondary Line"));
    EXPECT_EQ(ui.lineSelector->itemText(2), QStringLiteral("Full Graph"));
    EXPECT_EQ(ui.lineSelector->currentIndex(), 0);

    // The preset list holds the polynomial presets with their tooltips.
    ASSERT_GT(ui.PreChoose->count(), 0);
    EXPECT_FALSE(ui.PreChoose->itemData(0, Qt::ToolTipRole).toString().isEmpty());
    // Three coefficients belong to the three letters found in the starting formula a*x^2+b*x+c.
    EXPECT_EQ(w.dsets[0].coeffs.size(), 3u);
    ASSERT_TRUE(w.letters.has_value());
    EXPECT_EQ(*w.letters, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(static_cast<bool>(w.fn));
    EXPECT_TRUE(static_cast<bool>(w.odrfn));

    // The help guide ends the Edit menu after a separator, in the Settings font.
    const QList<QAction*> edit = ui.menuEdit->actions();
    ASSERT_GE(edit.size(), 2);
    EXPECT_EQ(edit.back(), w.actionUserGuide);
    EXPECT_EQ(edit.back()->text(), QStringLiteral("Pravix Guide"));
    EXPECT_TRUE(edit[edit.size() - 2]->isSeparator());
    EXPECT_EQ(w.actionUserGuide->font(), ui.actionSettings->font());
    // The recent-files submenu is the File menu's last entry.
    EXPECT_EQ(ui.menuFile->actions().back()->menu(), w.recent);
    EXPECT_EQ(w.recent->title(), QStringLiteral("&Open Recent"));

    // Control row.
    EXPECT_FALSE(w.legendck->isChecked());
    EXPECT_EQ(w.slider->value(), 14);  // from the settings fallback
    EXPECT_EQ(w.slideval->text(), QStringLiteral("14"));
    // The line width slider runs one ahead of linesize: position 7 means 6. The tests below keep
    // the same offset, with 14 for 13 and 3 for 2.
    EXPECT_EQ(w.slider2->value(), 7);
    EXPECT_EQ(w.slideval2->text(), QStringLiteral("7"));
    EXPECT_EQ(w.linesize, 6);
    EXPECT_EQ(w.graphsettingsbtn->text(), QString(QChar(0x2699)));
    EXPECT_FALSE(w.rs->active());
    EXPECT_FALSE(w.rs->visible());
    EXPECT_EQ(w.line1.label(), "$Data$");
    EXPECT_EQ(w.line1.pick_radius(), 5.0);
    EXPECT_EQ(w.lowline.position(), 0.0);
    EXPECT_EQ(w.highline2.position(), 1.0);
    EXPECT_EQ(w.residline.x().size(), 100u);
    EXPECT_EQ(w.toolbar->iconSize(), QSize(static_cast<int>(1.5 * w.px), static_cast<int>(1.5 * w.px)));
    EXPECT_NE(w.gaussWatch, nullptr);
}

// Expected sizes are computed from the window's own px, so the test holds on screens of different
// density. Sizes written as bare numbers, such as 7, 3 and 900 by 10, do not scale.
TEST_F(MainWindowTest, LayoutIsInMultiplesOfPx) {
    MainWindow& w = window();
    const int px = w.px;
    Ui::MainWindow& ui = *w.ui;
    EXPECT_EQ(w.minimumSize(), QSize(94 * px, 53 * px));
    EXPECT_EQ(ui.frame->minimumHeight(), 10 * px);
    EXPECT_EQ(ui.frame->maximumHeight(), 10 * px);
    EXPECT_EQ(ui.fitType->minimumSize(), QSize(14 * px, 2 * px));
    EXPECT_EQ(ui.fitType->maximumSize(), QSize(14 * px, 2 * px));
    EXPECT_EQ(ui.fnBox->maximumSize(), QSize(12 * px, 3 * px));
    EXPECT_EQ(ui.textEdit_2->maximumHeight(), 7 * px + 15);
    EXPECT_EQ(ui.line_4->maximumWidth(), 7);
    EXPECT_EQ(ui.line_5->maximumWidth(), 3);
    EXPECT_EQ(ui.line_3->minimumHeight(), 6 * px);
    EXPECT_EQ(ui.line->minimumSize(), QSize(900, 10));
    EXPECT_EQ(ui.lineSelector->maximumSize(), QSize(10 * px, 2 * px));
    EXPECT_EQ(ui.res_frame->minimumHeight(), 7 * px + 15);
    EXPECT_EQ(ui.res_frame->maximumHeight(), 15 * px + 30);
    EXPECT_EQ(w.slider->maximumWidth(), 4 * px);
    EXPECT_EQ(w.slideval->maximumSize(), QSize(2 * px, 2 * px));
    EXPECT_EQ(w.legendck->maximumSize(), QSize(5 * px, 2 * px));
    EXPECT_EQ(w.scalefitbtn->maximumSize(), QSize(8 * px, 2 * px));
    EXPECT_EQ(w.font().pixelSize(), px);
    EXPECT_EQ(w.font().family(), QStringLiteral("Tahoma"));
    // Panes keep their own font: 10 % of the dots per inch.
    EXPECT_EQ(ui.textEdit->font().pixelSize(), static_cast<int>(w.dpix * 10 / 100.0));
    EXPECT_TRUE(ui.trialButton->styleSheet().contains(QStringLiteral("QPushButton:checked:hover")));

    // A later pass after a scale change: normal state, minimum width, shown.
    w.px = 12;
    // The window is maximised first so that the pass has a state to undo. Its new width is 94 * 12
    // = 1128, and the toolbar icons become 1.5 * 12 = 18.
    w.showMaximized();
    w.update_main(false);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMaximized());
    EXPECT_EQ(w.width(), 94 * 12);
    EXPECT_EQ(w.toolbar->iconSize(), QSize(18, 18));
}

TEST_F(MainWindowTest, SizesAtPxNine) {
    {
        auto s = settings::open_settings();
        s->setValue(QStringLiteral("DPI Scale"), 0.095);
    }
    MainWindow& w = window();
    // The numbers below hold for 100 dots per inch only: 100 * 0.095 = 9.5 is cut to a px of 9.
    if (w.dpix != 100.0) {
        GTEST_SKIP() << "the offscreen screen reports 100 dots per inch";
    }
    ASSERT_EQ(w.px, 9);
    Ui::MainWindow& ui = *w.ui;
    // 94 * 9 = 846 and 53 * 9 = 477. The other sizes follow in the same way, for instance 7 * 9 +
    // 15 = 78 and 15 * 9 + 30 = 165.
    EXPECT_EQ(w.minimumSize(), QSize(846, 477));
    EXPECT_EQ(ui.frame->maximumHeight(), 90);
    EXPECT_EQ(ui.fitType->maximumSize(), QSize(126, 18));
    EXPECT_EQ(ui.fnBox->maximumSize(), QSize(108, 27));
    EXPECT_EQ(ui.textEdit_2->maximumHeight(), 78);
    EXPECT_EQ(ui.line_6->minimumHeight(), 54);
    // 1.5 * 9 = 13.5 is cut to 13, as 1.8 * 9 = 16.2 is cut to 16 for the button font below.
    EXPECT_EQ(w.toolbar->iconSize(), QSize(13, 13));
    EXPECT_EQ(ui.res_frame->minimumHeight(), 78);
    EXPECT_EQ(ui.res_frame->maximumHeight(), 165);
    EXPECT_EQ(w.legendck->width(), 45);
    EXPECT_EQ(w.graphsettingsbtn->font().pixelSize(), 16);  // 1.8 px
    // Panes at 10 % of 100 dots per inch.
    EXPECT_EQ(ui.textEdit->font().pixelSize(), 10);
    w.update_main(false);
    EXPECT_EQ(w.width(), 846);  // 756 asked, raised to the minimum
    EXPECT_EQ(ui.splitter_2->sizes().size(), 2);
}

TEST_F(MainWindowTest, SettingsSurviveARestart) {
    {
        MainWindow& w = window();
        w.slider->setValue(20);
        w.slider2->setValue(14);
        w.fontratios = {1.5, 0.9, 0.7};
        w.lmargin = 2.5;
        w.rmargin = -1.0;
        w.path = dir_.path();
        w.resid_marker_size = 4;
        w.marker_scale = 0.5;
        w.minor_line_weight = 1;
        w.setGeometry(60, 80, 1100, 760);
        // The file need not exist to be listed, as adding an entry does not open it.
        w.file_list(QStringLiteral("/data/a.pxp"));
        w.close();
    }
    window_.reset();
    MainWindow& w = window();
    EXPECT_EQ(w.slider->value(), 20);
    EXPECT_EQ(w.slider2->value(), 14);
    EXPECT_EQ(w.linesize, 13);
    EXPECT_EQ(w.fontratios, (std::vector<double>{1.5, 0.9, 0.7}));
    EXPECT_EQ(w.lmargin, 2.5);
    EXPECT_EQ(w.rmargin, -1.0);  // kept as stored, while the lines get the default
    EXPECT_EQ(w.dsets[0].left_margin, 2.5);
    // A negative right margin is not passed on to the lines, which get 10.0, while the valid left
    // margin of 2.5 reaches them unchanged.
    EXPECT_EQ(w.dsets[1].right_margin, 10.0);
    EXPECT_EQ(w.path, dir_.path());
    EXPECT_EQ(w.resid_marker_size, 4);
    EXPECT_EQ(w.marker_scale, 0.5);
    EXPECT_EQ(w.minor_line_weight, 1);
    EXPECT_EQ(w.geometry(), QRect(60, 80, 1100, 760));
    EXPECT_EQ(w.recentfiles, QStringList{QStringLiteral("/data/a.pxp")});
    ASSERT_EQ(w.recent->actions().size(), 1);
    EXPECT_EQ(w.recent->actions().front()->text(), QStringLiteral("/data/a.pxp"));
}

TEST_F(MainWindowTest, SplittersAreRestoredOnlyAsAPair) {
    // Sizes are laid out once the window is shown.
    const auto sizes = [this](const QSplitter* s) {
        window().show();
        QCoreApplication::processEvents();
        return s->sizes();
    };
    // Empty store: the layout pass's proportions.
    const QList<int> start1 = sizes(window().ui->splitter);
    const QList<int> start2 = sizes(window().ui->splitter_2);
    ASSERT_EQ(start1.size(), 2);
    ASSERT_EQ(start2.size(), 2);
    // Destroying the window sends it no close event, so the close handler does not run and store
    // splitter sizes between the steps.
    window_.reset();

    {
        auto s = settings::open_settings();
        s->setValue(QStringLiteral("Splitter"), QVariantList{300, 250});
    }
    EXPECT_EQ(sizes(window().ui->splitter), start1);  // "Splitter2" absent: neither changes
    EXPECT_EQ(sizes(window().ui->splitter_2), start2);
    window_.reset();

    {
        auto s = settings::open_settings();
        // The first list was stored as numbers and this one as text, so both forms have to be
        // readable. "Splitter" is still in the store from the step before, which completes the
        // pair.
        s->setValue(QStringLiteral("Splitter2"), QStringList{QStringLiteral("300"), QStringLiteral("900")});
    }
    const QList<int> got1 = sizes(window().ui->splitter);
    const QList<int> got2 = sizes(window().ui->splitter_2);
    EXPECT_NE(got1, start1);
    EXPECT_NE(got2, start2);
    // Qt keeps the stored proportions within the splitter's own size.
    ASSERT_EQ(got1.size(), 2);
    ASSERT_EQ(got2.size(), 2);
    // 300 to 250 leaves the first pane larger. For the second splitter, 300 to 900 is a ratio of
    // one third, which must lie below the starting ratio; the factor 1.0 avoids an integer
    // division.
    EXPECT_GT(got1[0], got1[1]);
    EXPECT_LT(got2[0] * 1.0 / got2[1], start2[0] * 1.0 / start2[1]);
}

TEST_F(MainWindowTest, WiredHandlersRunOnlyForTheirSignals) {
    MainWindow& w = window();
    Ui::MainWindow& ui = *w.ui;
    // The boxes got their first values before their handlers were connected.
    EXPECT_TRUE(ui.textEdit_2->toPlainText().isEmpty());

    // The echo boxes follow their sliders; the line width sets the preset index.
    w.slider->setValue(22);
    EXPECT_EQ(w.slideval->text(), QStringLiteral("22"));
    w.slider2->setValue(3);
    EXPECT_EQ(w.slideval2->text(), QStringLiteral("3"));
    EXPECT_EQ(w.linesize, 2);

    // Choosing a preset unchecks the custom switch; setting the index in code does not.
    ui.customchk->setChecked(true);
    // QComboBox sends activated for a user's choice but not for setCurrentIndex. The signal is
    // therefore emitted by hand to play the user.
    ui.PreChoose->setCurrentIndex(1);
    EXPECT_TRUE(ui.customchk->isChecked());
    Q_EMIT ui.PreChoose->activated(1);
    EXPECT_FALSE(ui.customchk->isChecked());

    // So does a click into the formula box, unless its blocker is engaged.
    ui.customchk->setChecked(true);
    w.fnblk->reblock();
    // The text changes while the blocker holds back the box's signals, so loading a formula in
    // code does not look like a click.
    ui.fnBox->setText(QStringLiteral("a*x+b"));
    w.fnblk->unblock();
    EXPECT_TRUE(ui.customchk->isChecked());
    // Moving the cursor plays the click. setText left it at the start, so going to the end is a
    // real move and sends the signal.
    QTextCursor cursor = ui.fnBox->textCursor();
    cursor.movePosition(QTextCursor::End);
    ui.fnBox->setTextCursor(cursor);
    EXPECT_FALSE(ui.customchk->isChecked());

    // A confidence level changed in code refits; the weighting box behind its
    // blocker does not.
    w.dsets[0].y = Array(100, 1.0);
    w.nofit = false;
    w.sigmablk->reblock();
    ui.sigmaBox->setCurrentIndex(1);
    w.sigmablk->unblock();
    // This must be checked before the confidence level changes, as the flag would no longer tell
    // which of the two boxes caused the fit.
    EXPECT_FALSE(w.dsets[0].fitted_flag);
    ui.predBox->setCurrentIndex(0);
    EXPECT_TRUE(w.dsets[0].fitted_flag);

    answer(QStringLiteral("Close"));
    ui.actionAbout_Pravix->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("About Pravix"));
}

TEST_F(MainWindowTest, GeometryOffEveryScreenFallsBack) {
    {
        auto s = settings::open_settings();
        // The size is reasonable but the position lies on no screen, so a window restored there
        // could not be reached. Position and size are both replaced.
        s->setValue(QStringLiteral("WindowSize"), QRect(-50000, -50000, 800, 600));
    }
    EXPECT_EQ(window().geometry(), QRect(20, 40, 1020, 720));
}

TEST_F(MainWindowTest, StoredFontSizeTakesTheSlidersNearerBound) {
    {
        auto s = settings::open_settings();
        // 50 is beyond the slider's upper end of 30 and is pulled back to it. The line width 13
        // fits, and shows as slider position 14.
        s->setValue(QStringLiteral("Font Size"), 50);
        s->setValue(QStringLiteral("LineWidth"), 13);
    }
    MainWindow& w = window();
    EXPECT_EQ(w.slider->value(), 30);
    EXPECT_EQ(w.slider2->value(), 14);
    EXPECT_EQ(w.linesize, 13);
    w.close();
    // Closing wrote the corrected value, so the store no longer holds 50.
    EXPECT_EQ(settings::load_app_settings(QString(), 10, 10, 14).font_size, 30);
}

TEST_F(MainWindowTest, RecentMenuShowsNewestFirst) {
    MainWindow& w = window();
    for (const char* f : {"/a.pxp", "/b.csv", "/c.txt", "/tmp/p.pxt"}) {
        w.file_list(QString::fromLatin1(f));
    }
    QStringList shown;
    for (QAction* a : w.recent->actions()) {
        shown << a->text();
    }
    // recentfiles keeps the oldest first and the menu shows it reversed. The fourth name,
    // "/tmp/p.pxt", enters neither of them.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("/c.txt"), QStringLiteral("/b.csv"), QStringLiteral("/a.pxp")}));
    // The entry opens its own file (here gone) and leaves the list as it was.
    w.path.clear();
    // Index 1 in the menu is "/b.csv". Its folder "/" becomes the path even though the file is
    // missing, and the failed open does not move the entry to the newest place.
    w.recent->actions()[1]->trigger();
    EXPECT_EQ(w.path, QStringLiteral("/"));
    EXPECT_EQ(w.ui->textEdit_2->toPlainText(),
              QStringLiteral("File not found - it may have been moved, renamed or deleted"));
    EXPECT_EQ(w.recentfiles,
              (QStringList{QStringLiteral("/a.pxp"), QStringLiteral("/b.csv"), QStringLiteral("/c.txt")}));
}

class CloseFlow : public MainWindowTest {
protected:
    // A per-line data file in the window's private folder.
    QString pxt_file(const char* name) {
        const QString p = window().private_data_folder() + QLatin1Char('/') + QString::fromLatin1(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        window().pxtlist << p;
        return p;
    }
    // Sending the event directly lets the test read the verdict. A QCloseEvent starts out
    // accepted, so a false here means that the handler refused it. The window is not hidden by
    // this, and can be closed again in the same test.
    bool close_window() {
        QCloseEvent e;
        QApplication::sendEvent(&window(), &e);
        return e.isAccepted();
    }
};

// Without unsaved work there is nothing to ask, but closing still cleans up and stores the
// settings. The file that vanished beforehand must not stop either step.
TEST_F(CloseFlow, UnchangedWorkClosesWithoutAQuestion) {
    const QString a = pxt_file("run.pxt");
    const QString b = pxt_file("run-2.pxt");
    QFile::remove(b);  // already gone: skipped
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(prompts_->boxes.empty());
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(window().pxtlist.isEmpty());
    EXPECT_TRUE(settings_written());
}

TEST_F(CloseFlow, ChangedDataAsksAndCloseDiscards) {
    window().modified = true;
    const QString a = pxt_file("run.pxt");
    answer(QStringLiteral("Close"));
    // "Close" discards the changed project, so the data files go and the settings are written just
    // as after a close without a question.
    EXPECT_TRUE(close_window());
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const BoxRecord& box = prompts_->boxes[0];
    EXPECT_EQ(box.title, QStringLiteral("Pravix"));
    EXPECT_EQ(box.text, QStringLiteral("Data Changed\nSave Project Before Closing?"));
    EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Question));
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("Save"), QStringLiteral("Close")}));
    EXPECT_EQ(box.font_pixel_size, window().px);
    EXPECT_TRUE(box.has_parent);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(settings_written());
}

TEST_F(CloseFlow, DismissingTheQuestionKeepsTheWindowOpen) {
    window().needsave = true;
    const QString a = pxt_file("run.pxt");
    // Set to show that a refused close also cancels a pending restart; otherwise a later ordinary
    // close would start the program again.
    window().relaunch_on_close = true;
    // The box offers just "Save" and "Close", so neither of these texts picks a button that lets
    // the window go. Nothing may have been deleted or stored after either attempt.
    for (const QString& how : {QString(), QStringLiteral("Cancel")}) {  // title bar, Escape
        answer(how);
        EXPECT_FALSE(close_window());
        EXPECT_TRUE(QFile::exists(a));
        EXPECT_FALSE(settings_written());
    }
    EXPECT_FALSE(window().relaunch_on_close);  // a kept window starts no second instance
}

// The order matters for the user's data: the files are deleted and the settings written only once
// the project is safely stored. The first attempt has no queued file name and must leave
// everything in place; the second gets one and completes.
TEST_F(CloseFlow, SaveMustSucceedBeforeClosing) {
    window().needsave = true;
    const QString a = pxt_file("run.pxt");
    answer(QStringLiteral("Save"));
    EXPECT_FALSE(close_window());  // the save was cancelled in its file dialog
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_FALSE(settings_written());
    prompts_->file_answers << dir_.filePath(QStringLiteral("closing.pxp"));
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("closing.pxp"))));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(settings_written());
}

TEST_F(CloseFlow, SaveWithoutAControllerKeepsTheWork) {
    window().needsave = true;
    answer(QStringLiteral("Save"));
    // Pressing "Save" is not enough to let the window go: no file name is queued here, and the
    // close is refused.
    EXPECT_FALSE(close_window());
}

TEST_F(CloseFlow, ResetOfTheSettingsWritesNone) {
    // The flag suppresses just the writing of settings, which would bring back the values being
    // reset. The question about unsaved work and the removal of the data files still take place.
    window().resetting_defaults = true;
    window().modified = true;
    const QString a = pxt_file("run.pxt");
    answer(QStringLiteral("Close"));
    EXPECT_TRUE(close_window());
    EXPECT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(settings_written());
}

TEST_F(CloseFlow, OnlyFilesOfThisSessionAreDeleted) {
    const QString foreign = dir_.filePath(QStringLiteral("beside-project.pxt"));
    // The unnamed QFile creates an empty file and closes it again at the end of the statement.
    QFile(foreign).open(QIODevice::WriteOnly);
    // The first path lies outside the private folder. The second begins with the folder's name but
    // leads out of it through "..", so comparing the start of the text would not be enough. The
    // list is emptied although the foreign file is kept.
    window().pxtlist << foreign << (window().private_data_folder() + QStringLiteral("/../escape.pxt"));
    EXPECT_TRUE(close_window());
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(window().pxtlist.isEmpty());
}

TEST_F(CloseFlow, QuitGoesThroughTheCloseHandler) {
    // The window has to be shown, as its visibility is how this test tells a refused close from a
    // completed one.
    window().show();
    window().modified = true;
    answer(QString());
    window().ui->actionQuit->trigger();
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(prompts_->boxes.size(), 1u);
    answer(QStringLiteral("Close"));
    window().ui->actionQuit->trigger();
    EXPECT_FALSE(window().isVisible());
}

// Follows the two boxes as a chain: "Close" or a dismissal ends it after the first, and "License"
// leads on to the second.
TEST_F(MainWindowTest, AboutLeadsToTheLicence) {
    MainWindow& w = window();
    answer(QStringLiteral("Close"));
    w.about_box();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].title, QStringLiteral("About Pravix"));
    QStringList buttons = prompts_->boxes[0].buttons;
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Close"), QStringLiteral("License")}));
    EXPECT_EQ(prompts_->boxes[0].font_pixel_size, w.px);
    // The question asked on closing has a parent window, but this box has none.
    EXPECT_FALSE(prompts_->boxes[0].has_parent);

    prompts_->boxes.clear();
    QString licence_style;
    // The style is copied while the box is open, since the box is gone when about_box() returns.
    // The lambda holds a reference to a local variable, so it must not outlive this test; the
    // answer() call further down replaces it.
    answer_ = [&](QMessageBox& box) -> QAbstractButton* {
        if (box.windowTitle() == QStringLiteral("Licence")) {
            licence_style = box.styleSheet();
            return box.button(QMessageBox::Close);
        }
        return ScriptedPrompter::button_by_text(box, QStringLiteral("License"));
    };
    // A fixed px makes the numbers in the expected style independent of the screen.
    w.px = 10;
    w.about_box();
    ASSERT_EQ(prompts_->boxes.size(), 2u);
    EXPECT_EQ(prompts_->boxes[1].title, QStringLiteral("Licence"));
    EXPECT_EQ(licence_style,
              QStringLiteral("QLabel{min-width:500px} QPushButton{ width:60px; font-size: 10px}"));

    prompts_->boxes.clear();
    answer(QString());  // Escape or the window's close control
    w.about_box();
    EXPECT_EQ(prompts_->boxes.size(), 1u);
}

TEST_F(MainWindowTest, PanesFollowTheirButtons) {
    MainWindow& w = window();
    Ui::MainWindow& ui = *w.ui;
    // setChecked sends the same toggled signal as a click. Checked means hidden here, so the label
    // offers the opposite action, and a maximum height of 0 folds the pane away.
    ui.residsButton->setChecked(true);
    EXPECT_EQ(ui.residsButton->text(), QStringLiteral("Show Residuals"));
    EXPECT_EQ(ui.res_frame->maximumHeight(), 0);
    ui.residsButton->setChecked(false);
    EXPECT_EQ(ui.residsButton->text(), QStringLiteral("Hide Residuals"));
    EXPECT_EQ(ui.res_frame->minimumHeight(), 7 * w.px + 15);

    // No residuals drawn: the histogram button springs back.
    ui.histButton->setChecked(true);
    EXPECT_FALSE(ui.histButton->isChecked());
    EXPECT_EQ(ui.histButton->text(), QStringLiteral("Show Histogram"));

    // Text made of white space counts as empty, so the second tab stays hidden. Real text shows
    // the tab and also brings it to the front.
    ui.textEdit_3->setPlainText(QStringLiteral("  \n\t "));
    EXPECT_FALSE(ui.tabWidget->isTabVisible(1));
    EXPECT_EQ(ui.tabWidget->currentIndex(), 0);
    ui.textEdit_3->setPlainText(QStringLiteral("Fit of Line 2"));
    EXPECT_TRUE(ui.tabWidget->isTabVisible(1));
    EXPECT_EQ(ui.tabWidget->currentIndex(), 1);
    ui.textEdit_3->clear();
    EXPECT_FALSE(ui.tabWidget->isTabVisible(1));

    // With a delay of 0 the text is still there when the call returns and is cleared when events
    // are processed, hence the two checks around processEvents.
    w.timed_text(QStringLiteral("Saved"), 0);
    EXPECT_EQ(ui.textEdit_2->toPlainText(), QStringLiteral("Saved"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.textEdit_2->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, FileOpenEventOnTheWindowShowsThePath) {
    MainWindow& w = window();
    QFileOpenEvent e(QStringLiteral("/data/run.pxp"));
    // sendEvent delivers the event before it returns, so the box is already recorded on the next
    // line.
    QApplication::sendEvent(&w, &e);
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("/data/run.pxp"));
    EXPECT_EQ(prompts_->boxes[0].icon, static_cast<int>(QMessageBox::Warning));
}

TEST_F(MainWindowTest, HandedOverFileJoinsTheRecentList) {
    MainWindow& w = window();
    // Two data files in their own folders: an open shows as the folder kept.
    QStringList files;
    for (const char* sub : {"cmd", "desk"}) {
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
        files << dir_.filePath(QString::fromLatin1(sub) + QStringLiteral("/") + QString::fromLatin1(sub) +
                               QStringLiteral(".csv"));
        QFile f(files.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\t2\n3\t4\n");
    }
    // The path is cleared first and is set by an open, so a path that is still empty means that
    // the request was ignored. The parameter is auto because requests come both as a file name and
    // as a URL.
    const auto opens = [&](auto request) {
        w.path.clear();
        w.handle_open_file_request(request);
        return !w.path.isEmpty();
    };
    EXPECT_TRUE(opens(files[0]));
    EXPECT_EQ(w.path, QFileInfo(files[0]).absolutePath());
    EXPECT_TRUE(opens(QUrl::fromLocalFile(files[1])));
    EXPECT_FALSE(opens(QUrl::fromLocalFile(files[1])));  // the same event twice
    EXPECT_FALSE(opens(QUrl()));
    // The oldest file stands first, so the list equals the order of opening, and the ignored
    // repeat and the empty URL added nothing.
    EXPECT_EQ(w.recentfiles, files);
    EXPECT_EQ(*w.dsets[0].x, (Array{1.0, 3.0}));

    // Asked again later (the user opens the same file once more): opened again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opens(QUrl::fromLocalFile(files[1])));
    EXPECT_EQ(w.recentfiles, files);
}

TEST_F(MainWindowTest, OptionBoxesGoIntoTheCurrentLine) {
    MainWindow& w = window();
    // The box starts out disabled, so the test enables it before checking it.
    w.ui->errorck->setEnabled(true);
    w.ui->errorck->setChecked(true);
    w.ui->funck->setChecked(true);
    // The error box sets index 2 and the function box index 4; the other four entries stay false.
    EXPECT_EQ(w.dsets[0].errs_bounds, (std::array<bool, 6>{false, false, true, false, true, false}));
    // While checkflag is set, a change to the boxes is not copied into the line. Unchecking the
    // function box therefore leaves index 4 true.
    w.checkflag = true;
    w.ui->funck->setChecked(false);
    EXPECT_TRUE(w.dsets[0].errs_bounds[4]);
}

}  // namespace
}  // namespace pravix
