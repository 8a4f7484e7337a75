// Opening data files and projects through the window: the column dialog,
// the questions, the failures with their texts, and what the line keeps.

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "controller_fixture.hpp"
#include "mainwindow/scope_guards.hpp"
#include "project/zip_archive.hpp"

namespace pravix::testing {
namespace {

// The tests compare these texts with the whole message pane, so the wording must match to the
// letter.
const QString kNotFound = QStringLiteral("File not found - it may have been moved, renamed or deleted");
const QString kWrongType = QStringLiteral("File failed to open - Wrong file type or corrupt data");
// For a project archive that can be unpacked but whose manifest cannot be parsed. Files that are
// no readable archive get kWrongType instead.
const QString kUnreadableProject = QStringLiteral("File failed to open - Project data could not be read");

class OpenTest : public ControllerTest {};

TEST_F(OpenTest, CsvWithHeaderGoesThroughTheColumnDialogIntoLine1) {
    // The rows are out of order on purpose. Loading sorts them by x, and y and the errors must
    // move along with it, so the row 3,30,0.3 ends up last.
    const QString csv = file(QStringLiteral("data.csv"), "t,signal,err\n3,30,0.3\n1,10,0.1\n2,20,0.2\n");
    // x and y count columns from 0, while w and xw count from 1 with 0 for none. That is why w = 3
    // becomes yerr_col = 2 in the mapping below and xw = 0 leaves the x weights unset.
    columns_.push_back({.x = 0, .y = 1, .w = 3, .xw = 0, .header = true});
    load_data(csv);

    EXPECT_EQ(column_dialogs_, 1);
    ASSERT_EQ(prompts_->file_requests.size(), 1u);
    EXPECT_EQ(prompts_->file_requests[0].caption, QStringLiteral("Load File"));
    // The filter is compared as a whole, so the order of its entries matters too.
    EXPECT_EQ(prompts_->file_requests[0].filter,
              QStringLiteral("Text Files(*.txt *.csv);;Project Files(*.pxp);;All Files(*)"));
    EXPECT_EQ(w().canvas1->xlabel(), "t");
    EXPECT_EQ(w().canvas1->ylabel(), "signal");
    const FitData& l = w().dsets[0];
    EXPECT_EQ(*l.x, (Array{1, 2, 3}));
    EXPECT_EQ(*l.y, (Array{10, 20, 30}));
    EXPECT_EQ(*l.yweights, (Array{0.1, 0.2, 0.3}));
    EXPECT_TRUE(l.is_ywted);
    EXPECT_TRUE(l.errs_bounds[ERRS_Y_WEIGHTS]);
    EXPECT_TRUE(l.errs_bounds[ERRS_ERROR_BARS]);
    EXPECT_FALSE(l.xweights.has_value());
    // x_col and y_col are left at their defaults, which have to agree with the columns 0 and 1
    // picked in the dialog.
    EXPECT_EQ(l.colorder, (ColumnMapping{.yerr_col = 2, .total_cols = 3, .has_header = true}));
    EXPECT_FALSE(l.source_is_pravix_text);
    EXPECT_EQ(l.filename, csv.toStdString());
    // The title shows the path without its extension.
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("data")));
    EXPECT_EQ(w().recentfiles, QStringList{csv});
    EXPECT_EQ(w().path, dir_.path());
    EXPECT_FALSE(w().plotoff);
    EXPECT_FALSE(w().nofit);
}

TEST_F(OpenTest, AHeaderThatIsNoMathTextStillLoads) {
    columns_.push_back({.x = 0, .y = 1, .header = true});
    // The first header opens a brace that it never closes and the second has an exponent with
    // nothing in it, so neither can be drawn as math.
    load_data(file(QStringLiteral("money.csv"), "$\\frac{$,$x^$\n1,2\n3,4\n"));
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 3}));
    // The dollar signs come back escaped, which makes the label plain text and lets the plot go
    // on.
    EXPECT_EQ(w().canvas1->xlabel(), "\\$\\frac{\\$");
    EXPECT_EQ(w().canvas1->ylabel(), "\\$x^\\$");
    EXPECT_FALSE(w().plotoff);
}

// Files of the program's own .pxt kind and plain two-column text are mapped by their column count
// alone, without the column dialog.
TEST_F(OpenTest, OwnFormatAndPlainTwoColumnsNeedNoDialog) {
    // Name, content, sigma-y, sigma-x, total columns.
    struct Case {
        const char* name;
        QByteArray text;
        bool sy, sx;
        int total;
    };
    // The third column is read as sigma-y in each .pxt file, but the fourth as sigma-x only when
    // there are exactly four. In five.pxt the fourth column is therefore left out, though the
    // total still says 5. The rows run downwards in x to show the sorting.
    for (const Case& k :
         {Case{"plain.txt", "5 50\n4 40\n3 30\n", false, false, 2},
          Case{"four.pxt", "5\t50\t0.5\t0.05\n4\t40\t0.4\t0.04\n3\t30\t0.3\t0.03\n", true, true, 4},
          Case{"three.pxt", "5\t50\t0.5\n4\t40\t0.4\n3\t30\t0.3\n", true, false, 3},
          Case{"five.pxt", "5\t50\t0.5\t0.05\t9\n4\t40\t0.4\t0.04\t9\n3\t30\t0.3\t0.03\t9\n", true, false,
               5}}) {
        SCOPED_TRACE(k.name);
        load_data(file(QString::fromLatin1(k.name), k.text));
        EXPECT_EQ(column_dialogs_, 0);
        const FitData& l = w().dsets[0];
        EXPECT_EQ(*l.x, (Array{3, 4, 5}));
        EXPECT_EQ(*l.y, (Array{30, 40, 50}));
        EXPECT_EQ(l.yweights.has_value(), k.sy);
        if (k.sy) {
            EXPECT_EQ(*l.yweights, (Array{0.3, 0.4, 0.5}));
        }
        EXPECT_EQ(l.xweights.has_value(), k.sx);
        if (k.sx) {
            EXPECT_EQ(*l.xweights, (Array{0.03, 0.04, 0.05}));
            EXPECT_TRUE(l.xerr_enabled);
        }
        EXPECT_EQ(l.colorder.total_cols, k.total);
        // The flag follows the .pxt ending, so plain.txt does not get it although it needed no
        // dialog either.
        EXPECT_EQ(l.source_is_pravix_text, QString::fromLatin1(k.name).endsWith(QStringLiteral(".pxt")));
    }
}

TEST_F(OpenTest, CancellingTheColumnDialogKeepsTheLine) {
    load_data(file(QStringLiteral("first.txt"), "1 2\n3 4\n"));
    // A copy, so the comparison of whole records below catches a change in any field that the
    // comparison covers.
    const FitData before = w().dsets[0];
    const QString title = w().windowTitle();
    columns_.push_back({.cancel = true});
    load_data(file(QStringLiteral("wide.csv"), "1,2,3\n4,5,6\n"));
    EXPECT_EQ(column_dialogs_, 1);
    EXPECT_EQ(w().dsets[0], before);
    EXPECT_EQ(w().windowTitle(), title);
    // Plotting must not stay switched off after the early return.
    EXPECT_FALSE(w().plotoff);
}

// One good file is loaded first, then each bad one in turn. Every failure must show its own text
// and leave the record, the title, the project name and plotting as they were.
TEST_F(OpenTest, FailuresShowTheirTextAndLeaveTheLineAsItWas) {
    load_data(file(QStringLiteral("good.txt"), "1 2\n3 4\n5 6\n"));
    ASSERT_EQ(*w().dsets[0].x, (Array{1, 3, 5}));
    const FitData before = w().dsets[0];
    const QString title = w().windowTitle();

    QDir(dir_.path()).mkdir(QStringLiteral("folder.pxp"));
    QDir(dir_.path()).mkdir(QStringLiteral("folder.csv"));
    file(QStringLiteral("empty.pxp"), "");
    // The file begins with the signature of a zip entry, so it passes for an archive at first
    // sight, but the 200 bytes after it are no valid content. The explicit length keeps the
    // literal's closing zero out.
    file(QStringLiteral("damaged.pxp"), QByteArray("PK\x03\x04", 4) + QByteArray(200, '\x7f'));
    // The third row has two cells where the first has three, which gives the line number and both
    // counts in the expected message.
    file(QStringLiteral("unequal.csv"), "1 2 3\n4 5 6\n7 8\n");
    const QString locked = file(QStringLiteral("locked.csv"), "1,2\n3,4\n");
    ::chmod(locked.toLocal8Bit().constData(), 0);
    const bool root = ::geteuid() == 0;  // root reads a mode-000 file

    struct Case {
        const char* name;
        QString text;
    };
    std::vector<Case> cases{{"missing.pxp", kNotFound}, {"folder.pxp", kWrongType},
                            {"empty.pxp", kWrongType},  {"damaged.pxp", kWrongType},
                            {"missing.csv", kNotFound}, {"folder.csv", kWrongType},
                            {"unequal.csv", QString()}};
    // For root the file would open despite its mode, so the case is left out.
    if (!root) {
        cases.push_back({"locked.csv", kWrongType});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Queued in case a file gets as far as the column dialog. The clear at the end of the
        // round keeps an unused choice from reaching the next file.
        columns_.push_back({});
        load_data(dir_.filePath(QString::fromLatin1(k.name)));
        // An empty text marks the one case whose message carries details of its own.
        if (k.text.isEmpty()) {
            EXPECT_EQ(pane(),
                      QStringLiteral(
                          "File failed to open - Unequal columns at line 3: 2 cells where line 1 has 3"));
        } else {
            EXPECT_EQ(pane(), k.text);
        }
        EXPECT_EQ(w().dsets[0], before);
        EXPECT_EQ(w().windowTitle(), title);
        EXPECT_TRUE(w().projname.empty());
        EXPECT_FALSE(w().plotoff);
        // Draws the kept line once more, to show that the failure left the graph in a state that
        // can be plotted.
        w().replot(true);
        columns_.clear();
    }
}

// The archive itself is valid and only the text of its manifest is broken, so the failure comes
// from parsing and not from unpacking.
TEST_F(OpenTest, AProjectWithABadManifestCannotBeRead) {
    project::ZipWriter zip;
    zip.add("project.toml", "format_version = \n[[datasets\n");
    std::string bytes;
    // The writer hands out its bytes in pieces, which are joined here because the whole file is
    // needed at once.
    zip.finish([&bytes](std::string_view chunk) { bytes.append(chunk); });
    const QString path =
        file(QStringLiteral("bad.pxp"), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    prompts_->file_answers << path;
    w().ui->actionOpen_Project->trigger();
    EXPECT_EQ(pane(), kUnreadableProject);
    EXPECT_TRUE(w().projname.empty());
    EXPECT_TRUE(w().dsets[0].filename.empty());  // never the project as a data file
    EXPECT_FALSE(w().plotoff);
    // The failure path has to switch repainting back on, or the window would stay frozen.
    EXPECT_TRUE(w().updatesEnabled());
}

TEST_F(OpenTest, AStoredMappingOutsideTheFileIsRefused) {
    const QString csv = file(QStringLiteral("two.csv"), "1,2,3\n4,5,6\n");
    // The mapping expects six columns with y in the last, while the file has three. It must be
    // refused rather than read past the end of a row.
    w().dsets[0].colorder = ColumnMapping{.x_col = 0, .y_col = 5, .total_cols = 6};
    EXPECT_FALSE(c().get_xywdata(csv, false, false));
    EXPECT_EQ(pane(), kWrongType);
    EXPECT_EQ(column_dialogs_, 0);
}

TEST_F(OpenTest, ProjectPathsAndNamesWithoutExtension) {
    // The ending is matched without regard to case, and dots in folder names do not matter.
    for (const char* yes : {"a/DATA.PXP", "data.Pxp", "/x/run.pxp", "x.y/z.pxp"}) {
        EXPECT_TRUE(ProjectController::_is_project_path(QString::fromLatin1(yes))) << yes;
    }
    // Only the last ending counts, so data.pxp.bak is no project. A name that is nothing but .pxp
    // counts as a hidden file without an ending, with or without a folder before it.
    for (const char* no : {"data.pxp.bak", "data.pxpx", "data", ".pxp", "/p/.pxp", ""}) {
        EXPECT_FALSE(ProjectController::_is_project_path(QString::fromLatin1(no))) << no;
    }
    EXPECT_FALSE(ProjectController::_is_project_path(std::nullopt));
    struct Case {
        const char* in;
        const char* out;
    };
    // Both slashes and backslashes separate folders, so the dot in a.b is not taken for an ending.
    // Leading dots belong to the name: .hidden stays whole, while ..x.y loses only its last part.
    for (const Case& k :
         {Case{"C:\\data\\run 7.pxp", "C:\\data\\run 7"}, Case{"D:\\p\\a.b\\run.pxp", "D:\\p\\a.b\\run"},
          Case{"D:\\p\\run", "D:\\p\\run"}, Case{"/p/a.b/run", "/p/a.b/run"},
          Case{"/p/.hidden", "/p/.hidden"}, Case{"/p/..x.y", "/p/..x"}}) {
        EXPECT_EQ(without_extension(QString::fromLatin1(k.in)), QString::fromLatin1(k.out)) << k.in;
    }
}

TEST_F(OpenTest, SaveBeforeOpenQuestion) {
    // Nothing unsaved: no box.
    EXPECT_TRUE(c()._prompt_save_before_open());
    EXPECT_TRUE(prompts_->boxes.empty());

    // Continue clears both flags; Escape and Cancel keep them and stop.
    struct Case {
        const char* answer;
        bool named, result;
    };
    // An empty answer stands for Escape. The `named` flag varies too, because the question says
    // Save or Save As depending on whether the project has a name.
    for (const Case& k :
         {Case{"Continue", false, true}, Case{"", true, false}, Case{"Cancel", false, false}}) {
        SCOPED_TRACE(k.answer);
        prompts_->boxes.clear();
        w().modified = true;
        w().needsave = true;
        w().projname = k.named ? dir_.filePath(QStringLiteral("p.pxp")).toStdString() : std::string();
        answer(QString::fromLatin1(k.answer));
        EXPECT_EQ(c()._prompt_save_before_open(), k.result);
        ASSERT_EQ(prompts_->boxes.size(), 1u);
        const BoxRecord& box = prompts_->boxes[0];
        EXPECT_EQ(box.title, QStringLiteral("Pravix"));
        EXPECT_EQ(box.text, k.named ? QStringLiteral("Save Project Before Continuing?")
                                    : QStringLiteral("Save As Project Before Continuing?"));
        EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
        // Sorted because the order of the buttons in the box is not part of what is tested.
        QStringList buttons = box.buttons;
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Continue"),
                                        QStringLiteral("Save")}));
        // Both flags are cleared exactly when opening may go on; after a refusal the unsaved state
        // must still be known.
        EXPECT_EQ(w().modified, !k.result);
        EXPECT_EQ(w().needsave, !k.result);
    }

    // Save whose file dialog is cancelled: no open.
    w().projname.clear();
    // Without a project name a save has to ask for one, and no file answer is queued, so that
    // dialog counts as cancelled. needsave is still true from the Cancel round above.
    answer(QStringLiteral("Save"));
    EXPECT_FALSE(c()._prompt_save_before_open());
    EXPECT_TRUE(w().needsave);
}

// Three of the six cases show a box. In the others the way the file was opened, or the lack of
// anything to replace, makes the function answer "continue" without asking.
TEST_F(OpenTest, Line2QuestionTextsButtonsAndEscape) {
    struct Case {
        bool is_project, line2, line1_replace;
        int reopen;
        const char* text;  // "" for no box
        bool offers_new;
    };
    const Case cases[] = {
        {true, true, false, OPEN_FROM_EDITOR, "About to open a project file.\n Did you intend this?", false},
        {false, false, true, OPEN_FROM_DIALOG,
         "'Continue' to replace the Primary Line or\n'New' to open as a new file", true},
        {false, true, false, OPEN_FROM_RECENT, "'Continue' to open as Line 2 or\n'New' to open as a new file",
         true},
        {false, true, false, OPEN_FROM_EDITOR, "", false},
        {false, false, true, OPEN_FROM_DATA_REMOVAL, "", false},
        {true, false, false, OPEN_FROM_DIALOG, "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // The empty string is Escape. "New" is tried in every case, also where the box does not
        // offer it.
        for (const char* a : {"Continue", "Abort", "New", ""}) {
            prompts_->boxes.clear();
            answer(QString::fromLatin1(a));
            const std::string got =
                c()._prompt_open_target_for_line2(k.is_project, k.line2, k.reopen, k.line1_replace);
            if (*k.text == '\0') {
                EXPECT_EQ(got, "continue");
                EXPECT_TRUE(prompts_->boxes.empty());
                continue;
            }
            ASSERT_EQ(prompts_->boxes.size(), 1u);
            EXPECT_EQ(prompts_->boxes[0].text, QString::fromUtf8(k.text));
            EXPECT_FALSE(prompts_->boxes[0].has_parent);
            EXPECT_EQ(prompts_->boxes[0].icon, static_cast<int>(QMessageBox::Question));
            QStringList want{QStringLiteral("Continue"), QStringLiteral("Abort")};
            if (k.offers_new) {
                want << QStringLiteral("New");
            }
            QStringList shown = prompts_->boxes[0].buttons;
            shown.sort();
            want.sort();
            EXPECT_EQ(shown, want);
            // Whatever is neither "Continue" nor an offered "New" ends as "abort". In the project
            // case, which has no such button, "New" therefore gives "abort".
            const std::string expect = std::string(a) == "Continue"                ? "continue"
                                       : (std::string(a) == "New" && k.offers_new) ? "new"
                                                                                   : "abort";
            EXPECT_EQ(got, expect) << a;
        }
    }
}

TEST_F(OpenTest, AbortInTheLine1QuestionTouchesNothing) {
    w().dsets[1].x = Array{1, 2};
    w().dsets[1].y = Array{3, 4};
    const QString csv = file(QStringLiteral("l1.txt"), "1 2\n3 4\n");
    answer(QStringLiteral("Abort"));
    load_data(csv);
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_TRUE(w().dsets[0].filename.empty());
    EXPECT_TRUE(w().recentfiles.isEmpty());
    // The line the window starts with has 100 points, so this size shows that the file with two
    // rows was not loaded.
    EXPECT_EQ(w().dsets[0].x->size(), 100u);

    // Continue keeps Line 2 and loads Line 1.
    prompts_->boxes.clear();
    answer(QStringLiteral("Continue"));
    load_data(csv);
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 3}));
    EXPECT_EQ(*w().dsets[1].x, (Array{1, 2}));
}

TEST_F(OpenTest, FullGraphRefusesDataFiles) {
    // With both lines shown there is no single line to load into, so the file is refused with a
    // message and the starting line of 100 points stays.
    w().view_mode = std::string(VIEW_MODE_BOTH);
    load_data(file(QStringLiteral("d.txt"), "1 2\n3 4\n"));
    EXPECT_EQ(pane(), QStringLiteral("Switch to Primary or Secondary Line mode before opening data"));
    EXPECT_EQ(w().dsets[0].x->size(), 100u);
    EXPECT_FALSE(w().plotoff);
}

TEST_F(OpenTest, ExcludedRowsOfUnevenLengthStayParallel) {
    project::DatasetModel d;
    // The first row is a heading, "x" is no number and "7" has no y, so these three are dropped.
    // The remaining rows have three, two and four cells.
    d.data.excluded_lines = {"Excluded", "1\t2\t0.1", "3\t4", "5\t6\t0.3\t0.03", "x\t1", "7"};
    c()._restore_project_excluded_data(0, d);
    const FitData& l = w().dsets[0];
    EXPECT_EQ(*l.exx, (Array{1, 3, 5}));
    EXPECT_EQ(*l.exy, (Array{2, 4, 6}));
    ASSERT_EQ(l.exyweights->size(), 3u);
    EXPECT_EQ((*l.exyweights)[0], 0.1);
    // A missing weight is filled with nan so that index i means the same row in each array.
    // Leaving it out would move 0.3 from the third point to the second.
    EXPECT_TRUE(std::isnan((*l.exyweights)[1]));
    EXPECT_EQ((*l.exyweights)[2], 0.3);
    ASSERT_EQ(l.exxweights->size(), 3u);
    // Only the third row has a fourth cell, so the x weights are nan, nan and 0.03.
    EXPECT_TRUE(std::isnan((*l.exxweights)[0]));
    EXPECT_EQ((*l.exxweights)[2], 0.03);
    ASSERT_TRUE(w().exline.has_value());
    EXPECT_EQ(w().exline->x(), (Array{1, 3, 5}));

    project::DatasetModel e;
    e.data.excluded_lines = {"Excluded", "1.0\t2.0\t0.1", "3.0\t4.0\t0.2"};
    // Restoring again replaces the earlier rows. No row has a fourth cell now, so the x weights
    // are unset rather than filled with nan.
    c()._restore_project_excluded_data(0, e);
    EXPECT_EQ(*l.exyweights, (Array{0.1, 0.2}));
    EXPECT_FALSE(l.exxweights.has_value());

    project::DatasetModel none;
    c()._restore_project_excluded_data(1, none);
    EXPECT_FALSE(w().dsets[1].exx.has_value());
    EXPECT_FALSE(w().exline2.has_value());
}

TEST_F(OpenTest, ImportNeedsAProjectAndAFailedReadKeepsTheLine) {
    answer(QStringLiteral("OK"));
    // No project is open yet, so the tool refuses with a box before it asks for a file.
    w().ui->actionImport_Data->trigger();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("This tool imports new data\ninto a saved project"));
    EXPECT_EQ(prompts_->boxes[0].icon, static_cast<int>(QMessageBox::Critical));
    EXPECT_TRUE(prompts_->file_requests.empty());

    // A name is all the tool checks for here; no file of that name is written.
    w().projname = dir_.filePath(QStringLiteral("p.pxp")).toStdString();
    // A reference to the window's own record, while `before` below is a copy to compare it with.
    FitData& l = w().dsets[0];
    // One weight for each of the 100 points of the starting line. Weights and mapping are set so
    // that a failed import that cleared them would be noticed.
    l.xweights = Array(100, 0.5);
    l.xerr_enabled = true;
    l.colorder = ColumnMapping{.yerr_col = 2, .xerr_col = 3, .total_cols = 4};
    const FitData before = l;
    // Cancelled column choice, then a file that is not there.
    columns_.push_back({.cancel = true});
    // Each import takes one answer, so the first call gets the wide file and the second the
    // missing one.
    prompts_->file_answers << file(QStringLiteral("wide.csv"), "1,2,3\n4,5,6\n")
                           << dir_.filePath(QStringLiteral("gone.csv"));
    c().import_data();
    EXPECT_EQ(column_dialogs_, 1);
    EXPECT_EQ(w().dsets[0], before);
    c().import_data();
    EXPECT_EQ(pane(), kNotFound);
    EXPECT_EQ(w().dsets[0], before);
    // The refused call at the top opened no file dialog, so two requests remain.
    ASSERT_EQ(prompts_->file_requests.size(), 2u);
    EXPECT_EQ(prompts_->file_requests[0].filter, QStringLiteral("Text Files(*.txt *.csv)"));
}

// A relative command-line file is listed by its absolute path, so the entry
// opens again from any working folder.
TEST_F(OpenTest, RelativeHandedOverFileIsListedByItsAbsolutePath) {
    QDir(dir_.path()).mkpath(QStringLiteral("examples"));
    const QString data = file(QStringLiteral("examples/decay.txt"), "1 2\n2 3\n3 5\n");
    const QString absolute = QFileInfo(data).absoluteFilePath();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    // Runs on every way out of the test, including a failed ASSERT, so later tests do not start in
    // a folder that is about to be removed.
    const ScopeExit back([&before] { QDir::setCurrent(before); });

    for (const QString& given :
         {QStringLiteral("examples/decay.txt"), QStringLiteral("./examples/../examples/decay.txt")}) {
        SCOPED_TRACE(given.toStdString());
        w().recentfiles.clear();
        c().handle_open_file_request(given);
        EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3}));
        EXPECT_EQ(w().recentfiles, QStringList{absolute});
        const QList<QAction*> entries = w().recent->actions();
        // Asserted because the first entry is read in the line after it.
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0]->text(), absolute);
    }
    // Listed already under its absolute path: no second entry.
    c().handle_open_file_request(absolute);
    EXPECT_EQ(w().recentfiles, QStringList{absolute});

    // The entry opens from another working folder.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    // Overwrites the loaded values, so the 1, 2, 3 expected below can only come from reading the
    // file again.
    w().dsets[0].x = Array{9};
    w().recent->actions().at(0)->trigger();
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3}));
}

}  // namespace
}  // namespace pravix::testing
