// Saving a project, reopening it, and what a failed save leaves.

#include <QAction>
#include <QCloseEvent>
#include <QMenu>

#include <cerrno>

#include "controller_fixture.hpp"
#include "project/project_format.hpp"
#include "project/project_model.hpp"

namespace pravix::testing {
namespace {

class SaveTest : public ControllerTest {
protected:
    // Line 1 read from a CSV through the column dialog, then given what a
    // fit leaves in the line.
    void fitted_line() {
        // The header row names three columns. The tests later find t in x and 0.1, 0.2, 0.3 in
        // yweights, so x = 0 counts columns from zero while w = 3 counts from one. The column
        // choice is queued before load_data, which consumes it.
        const QString csv = file(QStringLiteral("data.csv"), "t,signal,err\n1,10,0.1\n2,20,0.2\n3,30,0.3\n");
        columns_.push_back({.x = 0, .y = 1, .w = 3, .xw = 0, .header = true});
        load_data(csv);
        FitData& l = w().dsets[0];
        l.fitted_flag = true;
        // The coefficients mix two integers with 2.5, so a round trip has to carry both kinds of
        // number.
        l.fit_record = FitRecord{.function_name = "n=2 Polynomial",
                                 .letters = {"a", "b", "c"},
                                 .fitted_parameters = Array{1.5, -0.25, 3.0},
                                 .low_limit = 0,
                                 .high_limit = 3,
                                 .coefficients = std::vector<Number>{std::int64_t{1}, std::int64_t{1}, 2.5},
                                 .absolute_sigma = true,
                                 .fit_type = FIT_TYPE_TRUST_REGION};
        // Needs the record assigned above: coefficients is optional and is dereferenced here
        // without a check.
        l.coeffs = *l.fit_record.coefficients;
        // One lower and one upper bound per coefficient, in the same order as a, b, c.
        l.bounds = ParamBounds{{-10, -20, -30}, {10, 20, 30}};
        l.vlines = true;
        l.errs_bounds[ERRS_PREDICTION] = true;
        // The range 0 to 3 spans the three loaded rows and agrees with the limits in the fit
        // record.
        w().lowlim_n = 0;
        w().highlim_n = 3;
        w().exlineLabel = "$Gone$";
        // The drawn graph: a save takes its record from the artists.
        w().canvas1->set_title("Decay", 12.0);
        // Set on the artist, not in plot_state. The reopen test later expects marker "o" and title
        // "Decay" in plot_state, which shows they travelled through the file.
        w().line1.set_color("b");
        w().line1.set_marker(std::string("o"));
        // Starts as true so that a later false proves a save cleared it, and a later true proves a
        // refused or failed save did not.
        w().needsave = true;
    }
    // Compares the whole action text with the full path, so a shortened or decorated menu text
    // would not match. Gives nullptr when the path is not listed; call it after the save that adds
    // the entry.
    QAction* recent_entry(const QString& path) {
        for (QAction* a : w().recent->actions()) {
            if (a->text() == path) {
                return a;
            }
        }
        return nullptr;
    }
};

TEST_F(SaveTest, SaveAsBesideAnExistingProjectThenReopenFromTheRecentList) {
    fitted_line();
    // The content is plain text and no project, so the later format check can pass only if the
    // file was really replaced.
    const QString old_project = file(QStringLiteral("run.pxp"), "an older run");
    const QString mine = file(QStringLiteral("run.pxt"), "1\t2\n");  // the user's own data file
    // Taken before the save as the reference for the reopened line, since dsets[0] is overwritten
    // with an empty FitData further down.
    const FitData line = w().dsets[0];

    // The dialog returns "run"; the appended name exists: asked first.
    answers({QStringLiteral("No")});
    prompts_->file_answers << dir_.filePath(QStringLiteral("run"));
    w().ui->actionSave_Project_As->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("run.pxp already exists.\nDo you want to replace it?"));
    EXPECT_EQ(bytes_of(old_project), QByteArray("an older run"));
    // Answering No must leave the file's bytes and the unsaved state as they were.
    EXPECT_TRUE(w().needsave);

    // The record of boxes accumulates; without clearing it the next size check would count the
    // first question too.
    prompts_->boxes.clear();
    answers({QStringLiteral("Yes")});
    prompts_->file_answers << dir_.filePath(QStringLiteral("run"));
    w().ui->actionSave_Project_As->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    const auto& save_request = prompts_->file_requests.back();
    EXPECT_EQ(save_request.caption, QStringLiteral("Save Project"));
    EXPECT_EQ(save_request.filter, QStringLiteral("Project Files(*.pxp)"));
    EXPECT_EQ(project::detect_project_format(old_project.toStdString()), project::NATIVE_PROJECT_FORMAT);
    EXPECT_EQ(w().projname, old_project.toStdString());
    // The title shows the path without its suffix: projname ends in run.pxp, the title in run.
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("run")));
    EXPECT_FALSE(w().needsave);
    EXPECT_TRUE(w().recentfiles.contains(old_project));

    // Something else in the window, then the project again from the menu.
    w().dsets[0] = FitData{};
    // Blanked along with the line, the label and the lower limit. If the open skipped one of
    // these, the comparison below would meet the blank or the 7 instead of the saved value.
    w().plot_state = project::DisplayModel{};
    w().exlineLabel.clear();
    w().lowlim_n = 7;
    QAction* entry = recent_entry(old_project);
    ASSERT_NE(entry, nullptr);
    // Reopening a project that is already listed must neither duplicate nor reorder the list,
    // hence the comparison with this snapshot.
    const QStringList recent_before = w().recentfiles;
    entry->trigger();

    const FitData& l = w().dsets[0];
    // Data arrays are dereferenced so that the points are compared by value against the reference
    // line.
    EXPECT_EQ(*l.x, *line.x);
    EXPECT_EQ(*l.y, *line.y);
    EXPECT_EQ(*l.yweights, *line.yweights);
    EXPECT_EQ(l.fit_record, line.fit_record);
    EXPECT_EQ(l.coeffs, line.coeffs);
    EXPECT_EQ(l.bounds, line.bounds);
    EXPECT_EQ(l.vlines, line.vlines);
    EXPECT_EQ(l.errs_bounds, line.errs_bounds);
    EXPECT_TRUE(l.fitted_flag);
    EXPECT_EQ(w().lowlim_n, 0);
    EXPECT_EQ(w().highlim_n, 3);
    EXPECT_EQ(w().exlineLabel, "$Gone$");
    EXPECT_EQ(w().plot_state.title, "Decay");
    EXPECT_EQ(w().plot_state.data_line.marker, "o");
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("run")));
    EXPECT_EQ(w().recentfiles, recent_before);
    EXPECT_EQ(w().c_line, 0);
    EXPECT_FALSE(w().needsave);
    EXPECT_FALSE(w().plotoff);
    // Opening must leave painting switched on and plotoff cleared, or the window would stay frozen
    // after the load.
    EXPECT_TRUE(w().updatesEnabled());

    // The per-line file lives in the private folder; the user's run.pxt
    // beside the project is never touched, also not on closing.
    EXPECT_TRUE(QString::fromStdString(l.filename).startsWith(w().private_data_folder()));
    // The working file has the same name as the user's run.pxt, so only the folder keeps the two
    // apart.
    EXPECT_TRUE(QString::fromStdString(l.filename).endsWith(QStringLiteral("/run.pxt")));
    QCloseEvent close;
    // sendEvent delivers at once, so acceptance and the file removal can be checked on the
    // following lines. The window object itself survives, which keeps the reference l valid.
    QApplication::sendEvent(&w(), &close);
    EXPECT_TRUE(close.isAccepted());
    EXPECT_EQ(bytes_of(mine), QByteArray("1\t2\n"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(l.filename)));
}

TEST_F(SaveTest, TwoDataLinesReopenWithLine2Current) {
    fitted_line();
    w().dsets[1].x = Array{1, 2, 3, 4};
    w().dsets[1].y = Array{4, 3, 2, 1};
    prompts_->file_answers << dir_.filePath(QStringLiteral("pair.pxp"));
    ASSERT_TRUE(c().save_project(true));
    // Emptied after the save, so the four points checked below must have been read from pair.pxp.
    w().dsets[1] = FitData{};
    recent_entry(dir_.filePath(QStringLiteral("pair.pxp")))->trigger();
    EXPECT_EQ(w().c_line, 1);
    EXPECT_EQ(*w().dsets[1].x, (Array{1, 2, 3, 4}));
    // The passes name Line 2's file, then the line switches of the refits
    // name the open project.
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("pair")));
}

TEST_F(SaveTest, FailedWritesKeepTheOldFileAndTheFlags) {
    fitted_line();
    prompts_->file_answers << dir_.filePath(QStringLiteral("keep.pxp"));
    ASSERT_TRUE(c().save_project(true));
    const QString target = dir_.filePath(QStringLiteral("keep.pxp"));
    // Bytes of a successful save, the reference that each failing attempt below is measured
    // against.
    const QByteArray good = bytes_of(target);
    ASSERT_FALSE(good.isEmpty());

    // Fails the write once at each listed step: making the temporary file, filling it, and
    // renaming it over the target.
    for (project::AtomicStep step :
         {project::AtomicStep::create, project::AtomicStep::write, project::AtomicStep::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        prompts_->boxes.clear();
        w().needsave = true;
        // Differs from the saved y, so a write that reached the target would change its bytes and
        // be noticed.
        w().dsets[0].y = Array{7, 8, 9};
        project::AtomicWriteHooks hooks;
        // Reports "no space" at the chosen step alone; returning 0 lets the other steps proceed.
        // With rename chosen, for example, create and write go through first.
        hooks.inject = [step](project::AtomicStep s) { return s == step ? ENOSPC : 0; };
        // The controller holds a pointer to a loop-local object, so it is reset to nullptr
        // straight after the action, before hooks goes out of scope.
        c().write_hooks = &hooks;
        answer(QStringLiteral("OK"));
        w().ui->actionSave_Project->trigger();
        c().write_hooks = nullptr;
        ASSERT_EQ(prompts_->boxes.size(), 1u);
        const BoxRecord& box = prompts_->boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("Pravix"));
        EXPECT_EQ(box.text, QStringLiteral("Project could not be saved"));
        EXPECT_TRUE(box.informative.startsWith(
            QStringLiteral("The previous project file has been left unchanged where possible.\n\nio: ")))
            << box.informative.toStdString();
        EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Critical));
        EXPECT_EQ(bytes_of(target), good);
        EXPECT_TRUE(w().needsave);
        // The window keeps its points.
        EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3}));
        EXPECT_EQ(*w().dsets[0].y, (Array{7, 8, 9}));
        EXPECT_EQ(*w().dsets[0].yweights, (Array{0.1, 0.2, 0.3}));
        // Hidden files are listed too, as a temporary name that starts with a dot would otherwise
        // escape the check.
        QStringList left =
            QDir(dir_.path()).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty());
    }
}

TEST_F(SaveTest, ARecordThatCannotBeBuiltKeepsTheWindowsPoints) {
    fitted_line();
    prompts_->file_answers << dir_.filePath(QStringLiteral("short.pxp"));
    ASSERT_TRUE(c().save_project(true));
    const QString target = dir_.filePath(QStringLiteral("short.pxp"));
    const QByteArray good = bytes_of(target);
    // Fewer y values than x: no rows can be made of them.
    w().dsets[0].y = Array{5, 6};
    w().dsets[1].x = Array{1, 2};
    w().dsets[1].y = Array{3, 4};
    prompts_->boxes.clear();
    answer(QStringLiteral("OK"));
    // Three x values against two y values make the save stop with the usual error box and return
    // false, with short.pxp still holding the earlier save.
    EXPECT_FALSE(c().save_project(false));
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("Project could not be saved"));
    EXPECT_EQ(bytes_of(target), good);
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3}));
    EXPECT_EQ(*w().dsets[0].y, (Array{5, 6}));
    EXPECT_EQ(*w().dsets[0].yweights, (Array{0.1, 0.2, 0.3}));
    EXPECT_EQ(*w().dsets[1].x, (Array{1, 2}));
    EXPECT_EQ(*w().dsets[1].y, (Array{3, 4}));
}

TEST_F(SaveTest, OlderFormatQuestionAndItsAnswers) {
    fitted_line();
    const QString older = file(QStringLiteral("old.pxp"), "PXT Project File\n");
    // The window is told directly that an older-format project is open; nothing is loaded, so the
    // fitted line stays in place.
    w().projname = older.toStdString();
    w().project_storage_format = std::string(project::LEGACY_PROJECT_FORMAT);

    // Escape: nothing saved.
    answer(QString());
    // An empty answer stands for Escape and must have the same effect as Cancel: false is returned
    // and the file is untouched.
    EXPECT_FALSE(c().save_project(false));
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text,
              QStringLiteral(
                  "This project uses the older Pravix format.\nSaving will convert it to the new format."));
    QStringList buttons = prompts_->boxes[0].buttons;
    // Sorted because the order of buttons in a box can vary with the platform's style; the test
    // cares only about which ones are offered.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save As..."),
                                    QStringLiteral("Save New Format")}));
    EXPECT_EQ(bytes_of(older), QByteArray("PXT Project File\n"));
    EXPECT_TRUE(prompts_->file_requests.size() == 1u);  // only the Load Data of the fixture

    // Save As...: the dialog opens (and is cancelled here).
    answer(QStringLiteral("Save As..."));
    // No file name is queued, so the save dialog ends as cancelled and the save returns false.
    EXPECT_FALSE(c().save_project(false));
    EXPECT_EQ(prompts_->file_requests.back().kind, QStringLiteral("save"));

    // Save New Format: the same file in the native format; no second question.
    answer(QStringLiteral("Save New Format"));
    EXPECT_TRUE(c().save_project(false));
    EXPECT_EQ(project::detect_project_format(older.toStdString()), project::NATIVE_PROJECT_FORMAT);
    // The conversion also has to update the remembered format. If it stayed at the older one, this
    // second save would ask again and leave a box here.
    prompts_->boxes.clear();
    EXPECT_TRUE(c().save_project(false));
    EXPECT_TRUE(prompts_->boxes.empty());
}

TEST_F(SaveTest, StoredLimitsPastTheDataAreReported) {
    load_data(file(QStringLiteral("short.txt"), "1 2\n3 4\n5 6\n"));
    // The file has three rows, so an upper limit of 50 lies past the data. Saving accepts it as it
    // is; the complaint comes when the project is reopened.
    w().highlim_n = 50;  // unfitted: the window's range is stored
    prompts_->file_answers << dir_.filePath(QStringLiteral("lim.pxp"));
    ASSERT_TRUE(c().save_project(true));
    recent_entry(dir_.filePath(QStringLiteral("lim.pxp")))->trigger();
    EXPECT_EQ(pane(), QStringLiteral("Limits not valid - you may need to reset"));
    EXPECT_FALSE(w().plotoff);
}

TEST_F(SaveTest, NamesFromTheDialogAndWhereItStarts) {
    load_data(file(QStringLiteral("n.txt"), "1 2\n3 4\n"));
    // Sets the folder for the dialog's starting point, which is expected to be this folder plus
    // "Project" while no project name is set.
    w().path = dir_.path();
    struct Case {
        const char* typed;
        const char* saved;
    };
    // A .pxp suffix in any of the shown letter cases is kept as typed. Any other ending stays and
    // gets the suffix added, so data.txt becomes data.txt.pxp.
    for (const Case& k : {Case{"plain", "plain.pxp"}, Case{"UPPER.PXP", "UPPER.PXP"},
                          Case{"mixed.Pxp", "mixed.Pxp"}, Case{"data.txt", "data.txt.pxp"}}) {
        SCOPED_TRACE(k.typed);
        prompts_->file_answers << dir_.filePath(QString::fromLatin1(k.typed));
        // A plain Save asks for a name while nothing exists under the old one.
        w().projname.clear();
        ASSERT_TRUE(c().save_project(false));
        EXPECT_EQ(prompts_->file_requests.back().dir, dir_.filePath(QStringLiteral("Project")));
        EXPECT_EQ(w().projname, dir_.filePath(QString::fromLatin1(k.saved)).toStdString());
        EXPECT_TRUE(QFile::exists(dir_.filePath(QString::fromLatin1(k.saved))));
    }
    // A project whose file has gone: the dialog starts at the old name.
    const std::string gone = w().projname;
    QFile::remove(QString::fromStdString(gone));
    // Returns false because no file name is queued. The stale name is still offered as the
    // starting point instead of the default one.
    EXPECT_FALSE(c().save_project(false));
    EXPECT_EQ(prompts_->file_requests.back().dir, QString::fromStdString(gone));
    // A plain Save of an existing project asks nothing.
    prompts_->file_answers << QString::fromStdString(gone);
    ASSERT_TRUE(c().save_project(true));
    // Counted after the file exists again, so an unchanged count shows that the plain save opened
    // no dialog.
    const std::size_t asked = prompts_->file_requests.size();
    EXPECT_TRUE(c().save_project(false));
    EXPECT_EQ(prompts_->file_requests.size(), asked);
}

TEST_F(SaveTest, SavingBeforeAnOpenFromLine2SwitchesLinesEvenWhenItFails) {
    w().c_line = 1;
    w().modified = true;
    answer(QStringLiteral("Save"));
    // False tells the caller not to go on with the open, since the work is still unsaved.
    EXPECT_FALSE(c()._prompt_save_before_open());  // the save's dialog was cancelled
    EXPECT_EQ(w().c_line, 0);
    EXPECT_TRUE(w().modified);
}

TEST_F(SaveTest, AReadBackThatFailsStillCountsAsSaved) {
    fitted_line();
    // The per-line file cannot be written: a folder stands in its place.
    ASSERT_TRUE(QDir(w().private_data_folder()).mkdir(QStringLiteral("back.pxt")));
    const QString path = dir_.filePath(QStringLiteral("back.pxp"));
    prompts_->file_answers << path;
    // Still true: the project file is complete by the time reading it back fails, so the failure
    // shows up as a pane message and not as a failed save.
    EXPECT_TRUE(c().save_project(true));
    EXPECT_EQ(project::detect_project_format(path.toStdString()), project::NATIVE_PROJECT_FORMAT);
    EXPECT_EQ(pane(), QStringLiteral("File failed to open - Project data could not be read"));
    EXPECT_TRUE(w().updatesEnabled());
    EXPECT_FALSE(w().plotoff);
    // The save's bookkeeping has to be finished despite the failed read: the flag is cleared and
    // the path is listed.
    EXPECT_FALSE(w().needsave);
    EXPECT_TRUE(w().recentfiles.contains(path));
}

TEST_F(SaveTest, AnUnfittedLineKeepsItsChosenFunction) {
    load_data(file(QStringLiteral("decay.txt"), "0 5\n1 3\n2 2\n"));
    // The choice of function lives in window state here: the checkbox, the formula and its
    // letters. No fit has been run, so the save must gather it from there.
    w().ui->customchk->setChecked(true);
    w().customfn = "a*exp(-b*x)";
    w().letters = std::vector<std::string>{"a", "b"};
    w().dsets[0].coeffs = {std::int64_t{5}, 0.5};
    w().dsets[0].bounds = ParamBounds{{0, 0}, {10, 2}};
    w().dsets[0].fitted_flag = false;
    const QString path = dir_.filePath(QStringLiteral("choice.pxp"));
    prompts_->file_answers << path;
    ASSERT_TRUE(c().save_project(true));

    // Reads the file without going through the window, which separates what was stored from what
    // reopening makes of it.
    const project::ProjectModel stored = project::load_project_model(path.toStdString());
    EXPECT_FALSE(stored.primary.fitted_flag);
    EXPECT_EQ(stored.primary.fit.function_name, "a*exp(-b*x)");
    EXPECT_EQ(stored.primary.fit.letters, (std::vector<std::string>{"a", "b"}));
    // Stops the test when the optional is empty, since the next line dereferences it.
    ASSERT_TRUE(stored.primary.fit.coefficients.has_value());
    EXPECT_EQ(*stored.primary.fit.coefficients, (std::vector<Value>{Value(5), Value(0.5)}));
    EXPECT_TRUE(stored.primary.fit.fitted_parameters.has_value());
    EXPECT_EQ(stored.primary.fit.lower_bounds, (std::vector<double>{0, 0}));
    EXPECT_EQ(stored.primary.fit.upper_bounds, (std::vector<double>{10, 2}));

    // Reopened: the same choice, still unfitted.
    w().customfn.clear();
    // With the formula and coefficients wiped, finding them again after the reopen proves that
    // they came from the project file.
    w().dsets[0].coeffs.clear();
    recent_entry(path)->trigger();
    EXPECT_EQ(w().dsets[0].fit_record.function_name, "a*exp(-b*x)");
    EXPECT_EQ(w().customfn, "a*exp(-b*x)");
    EXPECT_EQ(w().dsets[0].coeffs, (std::vector<Number>{std::int64_t{5}, 0.5}));
    EXPECT_EQ(w().dsets[0].bounds, (ParamBounds{{0, 0}, {10, 2}}));
    EXPECT_FALSE(w().dsets[0].fitted_flag);
}

}  // namespace
}  // namespace pravix::testing
