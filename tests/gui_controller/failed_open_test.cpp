// Opens that fail or are cancelled while a project is open leave the
// window and its per-line files as they were, whatever step refuses them;
// data typed afterwards reaches the project, and the title never shows the
// private folder.

#include <QAction>
#include <QCloseEvent>
#include <QTableWidgetItem>

#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>

#include "../support/file_size_limit.hpp"
#include "controller_fixture.hpp"
#include "project/archive_writer.hpp"
#include "project/project_format.hpp"

namespace pravix::testing {
namespace {

const QString kNotFound = QStringLiteral("File not found - it may have been moved, renamed or deleted");
const QString kWrongType = QStringLiteral("File failed to open - Wrong file type or corrupt data");
const QString kUnreadableProject = QStringLiteral("File failed to open - Project data could not be read");
const QString kNoData = QStringLiteral("File failed to open - No data found");
// The numbers follow from rows such as "1\t2" and "2\t4\t6": the second has three cells, the first
// set the width at two.
const QString kUneven =
    QStringLiteral("File failed to open - Unequal columns at line 2: 3 cells where line 1 has 2");

// Sets just the rows and the second-line flag. Function, letters and coefficients keep their
// defaults unless the caller fills them in.
project::DatasetModel stored_line(project::Rows rows, bool second = false) {
    project::DatasetModel d;
    d.data.data_lines = std::move(rows);
    d.second_dataset = second;
    return d;
}

// What the user and a later save see of the window.
struct Seen {
    QString title;
    std::string projname;
    FitData line1, line2;
    bool needsave, modified;
    int c_line;
    std::string view_mode;
    QString preset;
    // Memberwise comparison, so a field added to Seen is checked by the tests without further
    // code. It needs FitData to be comparable too.
    bool operator==(const Seen&) const = default;
};

// Both open helpers set project_ to the path they opened. An ASSERT inside a helper leaves just
// the helper, so tests call them through ASSERT_NO_FATAL_FAILURE to stop when the setup did not
// work.
class FailedOpenTest : public ControllerTest {
protected:
    // A fitted one-line project saved and opened again through the menu.
    void open_fitted_project() {
        load_data(file(QStringLiteral("base.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n"));
        w().run_fit(false);
        ASSERT_TRUE(w().dsets[0].fitted_flag);
        project_ = dir_.filePath(QStringLiteral("run.pxp"));
        // The path is queued twice, here for the save dialog and below for the open dialog.
        // Opening the project again matters: it moves the line from base.txt to a per-line file
        // listed in pxtlist, which the tests then watch.
        prompts_->file_answers << project_;
        ASSERT_TRUE(c().save_project(true));
        prompts_->file_answers << project_;
        w().ui->actionOpen_Project->trigger();
        ASSERT_EQ(w().projname, project_.toStdString());
        ASSERT_TRUE(w().dsets[0].fitted_flag);
        ASSERT_TRUE(w().pxtlist.contains(QString::fromStdString(w().dsets[0].filename)));
    }
    Seen seen() {
        return {w().windowTitle(), w().projname,  w().dsets[0],
                w().dsets[1],      w().needsave,  w().modified,
                w().c_line,        w().view_mode, w().ui->PreChoose->currentText()};
    }
    // The editor's table gets these y values for the line's x values and is
    // saved with its Save button.
    void type_y_and_save(const Array& y) {
        // The values are captured by copy because the handler stays installed after this function
        // returns and would run for a later editor as well.
        in_editor_ = [y](dataeditor::DataWindow& editor) {
            // Column 1 holds y. The x cells are left alone, so callers pass as many values as the
            // line has rows.
            for (std::size_t r = 0; r < y.size(); ++r) {
                editor.table->setItem(static_cast<int>(r), 1, new QTableWidgetItem(QString::number(y[r])));
            }
            editor.saveButton->click();
        };
        w().ui->actionEdit_Data->trigger();
    }
    // A project of two data lines, each fitted with a*x+b, opened through
    // the menu (the Full Graph view).
    void open_two_line_project() {
        // The model is built by hand and written to disk, so no fit has to run first. Both lines
        // carry a function, letters and coefficients along with the fitted flag, so the opened
        // window has two fit records to compare.
        project::ProjectModel two;
        two.metadata.twoline = true;
        two.metadata.fitted = 1;
        two.primary = stored_line({"1\t2", "2\t4.1", "3\t5.9", "4\t8.2"});
        two.secondary = stored_line({"1\t1", "2\t4", "3\t9", "4\t16"}, true);
        // The secondary line is optional in the model. Taking the address of its content is valid
        // here because it was assigned just above.
        for (project::DatasetModel* d : {&two.primary, &*two.secondary}) {
            d->fit.function_name = "a*x+b";
            d->fit.letters = {"a", "b"};
            d->fit.coefficients = std::vector<Value>{Value(1.0), Value(1.0)};
            d->fitted_flag = true;
        }
        project_ = dir_.filePath(QStringLiteral("two.pxp"));
        project::write_project_file(project_.toStdString(), two);
        prompts_->file_answers << project_;
        w().ui->actionOpen_Project->trigger();
        ASSERT_EQ(w().projname, project_.toStdString());
    }
    QString project_;
};

TEST_F(FailedOpenTest, AFailedOrCancelledOpenChangesNothingAndSaveKeepsItsTarget) {
    // A folder with a data file's name exists but cannot be read as a file. It therefore gives the
    // wrong-type message, where the gone.txt case gives the not-found one.
    QDir(dir_.path()).mkdir(QStringLiteral("folder.csv"));
    const QString wide = file(QStringLiteral("wide.csv"), "1,2,3\n4,5,6\n7,8,9\n");
    // The first line marks it as a project and nothing follows, so it is taken for a project and
    // then fails to read, even when opened by Load Data.
    const QString broken = file(QStringLiteral("broken.pxp"), "PXT Project File\n");
    // A project whose Line 2 holds no rows to read back.
    project::ProjectModel hollow;
    hollow.metadata.twoline = true;
    hollow.primary = stored_line({"1\t2", "2\t4"});
    hollow.secondary = stored_line({}, true);
    const QString empty_line2 = dir_.filePath(QStringLiteral("hollow.pxp"));
    project::write_project_file(empty_line2.toStdString(), hollow);
    // Projects that read well but whose rows the data reader refuses: a row
    // of three cells among rows of two, or text in the last row.
    const project::Rows uneven{"1\t2", "2\t4\t6", "3\t6"};
    // Without line2 the project is written as a one-line one; with it, the twoline flag and the
    // secondary model are set together.
    const auto rows_project = [this](const char* name, project::Rows line1,
                                     std::optional<project::Rows> line2) {
        project::ProjectModel p;
        p.metadata.twoline = line2.has_value();
        p.primary = stored_line(std::move(line1));
        if (line2) {
            p.secondary = stored_line(std::move(*line2), true);
        }
        const QString path = dir_.filePath(QString::fromLatin1(name));
        project::write_project_file(path.toStdString(), p);
        return path;
    };
    const QString uneven_line1 = rows_project("uneven1.pxp", uneven, std::nullopt);
    const QString text_line1 = rows_project("text1.pxp", {"1\t2", "2\t4", "3\tabc"}, std::nullopt);
    const QString uneven_line2 = rows_project("uneven2.pxp", {"1\t2", "2\t4", "3\t6"}, uneven);
    const QString older_uneven = file(
        QStringLiteral("older.pxp"),
        "PXT Project File\n" + older_line1("a*x+b", "['a', 'b']", "[2.0, 1.0]", "1\t2\n2\t4\t6\n3\t6\n"));
    struct Case {
        const char* what;
        bool project_action;
        QString path;
        bool cancel_columns;
        QString message;
    };
    const Case cases[] = {
        {"data read fails", false, dir_.filePath(QStringLiteral("folder.csv")), false, kWrongType},
        {"column dialog cancelled", false, wide, true, QString()},
        {"unreadable project", true, broken, false, kUnreadableProject},
        {"unreadable project by Load Data", false, broken, false, kUnreadableProject},
        {"project with an empty line", true, empty_line2, false, kNoData},
        {"project with uneven rows in Line 1", true, uneven_line1, false, kUneven},
        {"project with text in Line 1's last row", true, text_line1, false, kNoData},
        {"two-line project with uneven rows in Line 2 only", true, uneven_line2, false, kUneven},
        {"older project with uneven rows", true, older_uneven, false, kUneven},
        {"missing project", true, dir_.filePath(QStringLiteral("gone.pxp")), false, kNotFound},
        {"missing data file", false, dir_.filePath(QStringLiteral("gone.txt")), false, kNotFound},
    };
    ASSERT_NO_FATAL_FAILURE(open_fitted_project());
    // The cases share one open project, so each also starts from what the previous failure and
    // save left behind. The snapshot is therefore taken anew in every round.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Seen before = seen();
        const QString per_line = QString::fromStdString(w().dsets[0].filename);
        const QByteArray per_line_bytes = bytes_of(per_line);
        // bytes_of gives an empty array for a file that cannot be opened. Without this check, a
        // per-line file missing before and after would count as unchanged.
        ASSERT_FALSE(per_line_bytes.isEmpty());
        if (k.cancel_columns) {
            columns_.push_back({.cancel = true});
        }
        prompts_->file_answers << k.path;
        (k.project_action ? w().ui->actionOpen_Project : w().ui->actionOpen)->trigger();

        // The cancelled case expects an empty pane although the case before it put a message
        // there, so the old text must be gone by now.
        EXPECT_EQ(pane(), k.message);
        // This says just that something differs. The lines after it compare single fields, so a
        // failure also names the field.
        EXPECT_TRUE(seen() == before);
        EXPECT_EQ(w().windowTitle(), before.title);
        EXPECT_EQ(w().projname, project_.toStdString());
        EXPECT_EQ(w().dsets[0].filename, before.line1.filename);
        EXPECT_EQ(w().dsets[0].x, before.line1.x);
        EXPECT_EQ(w().dsets[0].fit_record, before.line1.fit_record);
        EXPECT_EQ(bytes_of(per_line), per_line_bytes);
        EXPECT_FALSE(w().plotoff);

        // Save goes to the project, without asking.
        const std::size_t asked = prompts_->file_requests.size();
        EXPECT_TRUE(c().save_project(false));
        EXPECT_EQ(prompts_->file_requests.size(), asked);
        // Five rows are those of base.txt. Any row count from a refused file, such as the three of
        // wide.csv, would mean that Save wrote the wrong data.
        EXPECT_EQ(project::load_project_model(project_.toStdString()).primary.data.data_lines.size(), 5u);
    }
}

// What an open that fails must leave as it was: the whole window and the
// per-line files of the project open.
struct WholeWindow {
    Seen seen;
    std::string format;
    QString formula, results1, results2;
    bool custom;
    QStringList per_line_list;
    std::array<Array, 8> graph;
    bool operator==(const WholeWindow&) const = default;
};

TEST_F(FailedOpenTest, AnOpenRefusedWhileItsLinesAreSetUpChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(open_two_line_project());
    w().line_selector_changed(0);
    // The deleted point exists in the window but not in the project file. Bringing the old state
    // back by reading the project again would lose it, and the comparison of delx below would show
    // that.
    w().rempoints({1});
    ASSERT_TRUE(w().dsets[0].delx.has_value());
    const QString folder = w().private_data_folder();
    ASSERT_EQ(w().dsets[1].filename, (folder + QStringLiteral("/two-2.pxt")).toStdString());

    // Projects of the same name elsewhere: their per-line files would take
    // the names of the open project's.
    QDir(dir_.path()).mkdir(QStringLiteral("elsewhere"));
    const auto same_name = [this](const char* function1, const char* function2, std::size_t rows) {
        project::ProjectModel p;
        p.metadata.twoline = true;
        p.metadata.fitted = 1;
        project::Rows line1, line2;
        for (std::size_t i = 1; i <= rows; ++i) {
            line1.push_back(std::to_string(i) + "\t" + std::to_string(3 * i + 1) + ".25");
            line2.push_back(std::to_string(i) + "\t" + std::to_string(i * i) + ".5");
        }
        p.primary = stored_line(std::move(line1));
        p.secondary = stored_line(std::move(line2), true);
        p.primary.fit.function_name = function1;
        p.secondary->fit.function_name = function2;
        const QString path = dir_.filePath(QStringLiteral("elsewhere/two.pxp"));
        project::write_project_file(path.toStdString(), p);
        return path;
    };
    const auto whole = [this] {
        return WholeWindow{seen(),
                           w().project_storage_format,
                           w().ui->fnBox->toPlainText(),
                           w().ui->textEdit->toPlainText(),
                           w().ui->textEdit_3->toPlainText(),
                           w().ui->customchk->isChecked(),
                           w().pxtlist,
                           {w().line1.x(), w().line1.y(), w().line2.x(), w().line2.y(), w().fitline.x(),
                            w().fitline.y(), w().fitline2.x(), w().fitline2.y()}};
    };
    const auto files = [folder] {
        std::map<QString, QByteArray> out;
        // Hidden and system entries are listed too, so a temporary file left behind by a failed
        // write changes the result.
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            QFile in(f.filePath());
            out[f.fileName()] = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("unreadable");
        }
        return out;
    };
    // Root may write into a folder whatever its permission bits say. In that case the read-only
    // case gets its EACCES from the hook instead.
    const bool root = ::geteuid() == 0;

    enum class Origin { open_project, load_data, hand_over };
    // A failure the system gives: a file-size limit, an injected errno at a
    // step of the writes (the how-many-th call of it), a folder made
    // read-only.
    struct Case {
        const char* what;
        Origin origin;
        const char* function1;
        const char* function2;
        std::size_t rows;
        // Zero means no limit. In the same way nth = 0 switches the injected error off, because
        // the counter is already 1 at its first comparison.
        rlim_t size_limit;
        project::AtomicStep step;
        int nth;
        int err;
        bool read_only;
        const char* message;
    };
    // With 400 rows the per-line files come to roughly 4300 and 4600 bytes, both over the limit of
    // 4096; 40 rows stay far below it. The rename case fails at the second call, when one file has
    // already been let through, so undoing has to cover that one too. The last two cases inject
    // nothing: an unusable function alone refuses the open.
    const Case cases[] = {
        {"a per-line file past the file-size limit", Origin::open_project, "a*x+b", "a*x+b", 400, 4096,
         project::AtomicStep::write, 0, 0, false, "File failed to open - File too large"},
        {"a full disk", Origin::hand_over, "a*x+b", "a*x+b", 40, 0, project::AtomicStep::write, 1, ENOSPC,
         false, "File failed to open - No space left on device"},
        {"a read-only private folder", Origin::load_data, "a*x+b", "a*x+b", 40, 0,
         project::AtomicStep::create, 1, root ? EACCES : 0, true, "File failed to open - Permission denied"},
        {"Line 2's file not put in place", Origin::open_project, "a*x+b", "a*x+b", 40, 0,
         project::AtomicStep::rename, 2, EIO, false, "File failed to open - Input/output error"},
        {"Line 1's function refused", Origin::open_project, "Gaussian", "a*x+b", 40, 0,
         project::AtomicStep::write, 0, 0, false,
         "File failed to open - Function 'Gaussian' cannot be set up"},
        {"Line 2's function refused", Origin::hand_over, "a*x+b", "n=11 Lorentzian", 40, 0,
         project::AtomicStep::write, 0, 0, false,
         "File failed to open - Function 'n=11 Lorentzian' cannot be set up"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString path = same_name(k.function1, k.function2, k.rows);
        // The hand-over takes a file once per pass of the event loop.
        QCoreApplication::processEvents();
        // The pane is not part of WholeWindow. Emptying it makes sure that the message checked
        // below comes from this open and not from the round before.
        w().ui->textEdit_2->clear();
        const WholeWindow before = whole();
        const std::map<QString, QByteArray> files_before = files();
        // One per-line file for each line of the open project. A third would be a leftover of an
        // earlier round.
        ASSERT_EQ(files_before.size(), 2u);

        // The per-line files are written at once, on threads of their own.
        std::atomic<int> calls = 0;
        project::AtomicWriteHooks hooks;
        // The counter goes up just for calls of the chosen step, since && stops before it
        // otherwise. With rename and nth = 2, the first rename returns 0 and goes ahead, the
        // second returns EIO, and writes in between do not count. It is atomic because several
        // threads call this.
        hooks.inject = [&k, &calls](project::AtomicStep s) {
            return s == k.step && ++calls == k.nth ? k.err : 0;
        };
        c().write_hooks = &hooks;
        if (k.read_only) {
            // Read and execute remain, so the folder can still be listed and its files read while
            // new ones cannot be created.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }
        answer(QStringLiteral("Continue"));
        {
            // The inner block ends the limit's lifetime as soon as the open returns, before the
            // checks. The project file itself was written earlier, by same_name, and so is not
            // held to the limit.
            std::optional<FileSizeLimit> limit;
            if (k.size_limit != 0) {
                limit.emplace(k.size_limit);
            }
            switch (k.origin) {
                case Origin::open_project:
                    prompts_->file_answers << path;
                    w().ui->actionOpen_Project->trigger();
                    break;
                case Origin::load_data:
                    prompts_->file_answers << path;
                    w().ui->actionOpen->trigger();
                    break;
                case Origin::hand_over:
                    // The path is passed directly, so no file answer is queued; one left over
                    // would be taken by the next dialog.
                    c().handle_open_file_request(QUrl::fromLocalFile(path));
                    break;
            }
        }
        // Run for all cases, changed or not. The rounds that follow and the successful open at the
        // end have to write into this folder.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The hooks and the counter end with this round, so the controller must not keep the
        // pointer.
        c().write_hooks = nullptr;

        EXPECT_EQ(pane(), QString::fromLatin1(k.message)) << pane().toStdString();
        EXPECT_TRUE(whole() == before);
        EXPECT_EQ(w().projname, project_.toStdString());
        EXPECT_EQ(w().dsets[0].x, before.seen.line1.x);
        EXPECT_EQ(w().dsets[0].delx, before.seen.line1.delx);
        EXPECT_EQ(w().dsets[1].fit_record, before.seen.line2.fit_record);
        EXPECT_EQ(w().windowTitle(), before.seen.title);
        EXPECT_TRUE(files() == files_before) << files().size() << " files in the private folder";
        EXPECT_FALSE(w().plotoff);
    }

    // Without a failure the same project opens, its rows in those files.
    const QString path = same_name("a*x+b", "a*x+b", 40);
    answer(QStringLiteral("Continue"));
    prompts_->file_answers << path;
    w().ui->actionOpen_Project->trigger();
    EXPECT_EQ(w().projname, path.toStdString());
    // 40 rows instead of the four of the open project show that the new data arrived. This also
    // proves that the refusals above came from the failures and not from the project files
    // themselves.
    ASSERT_EQ(w().dsets[0].x->size(), 40u);
    EXPECT_TRUE(bytes_of(folder + QStringLiteral("/two.pxt")).startsWith("1\t4.25\n2\t7.25\n"));
    EXPECT_TRUE(bytes_of(folder + QStringLiteral("/two-2.pxt")).startsWith("1\t1.5\n2\t4.5\n"));
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(FailedOpenTest, ContinueInTheSaveQuestionThenNothingOpenedKeepsTheChangesUnsaved) {
    ASSERT_NO_FATAL_FAILURE(open_fitted_project());
    QDir(dir_.path()).mkdir(QStringLiteral("folder.csv"));
    // The path answered in the dialog ("" cancels it) and the action.
    struct Case {
        const char* what;
        QString path;
        bool project_action;
    };
    for (const Case& k : {Case{"dialog cancelled", QString(), false},
                          Case{"data read fails", dir_.filePath(QStringLiteral("folder.csv")), false},
                          Case{"missing project", dir_.filePath(QStringLiteral("gone.pxp")), true}}) {
        SCOPED_TRACE(k.what);
        // Set by hand in each round so that the save question appears every time, whatever the
        // round before did to the flags.
        w().needsave = true;
        w().modified = true;
        answer(QStringLiteral("Continue"));
        const std::size_t boxes = prompts_->boxes.size();
        // With nothing queued, the file dialog is answered as cancelled.
        if (!k.path.isEmpty()) {
            prompts_->file_answers << k.path;
        }
        (k.project_action ? w().ui->actionOpen_Project : w().ui->actionOpen)->trigger();
        ASSERT_EQ(prompts_->boxes.size(), boxes + 1);
        EXPECT_EQ(prompts_->boxes.back().text, QStringLiteral("Save Project Before Continuing?"));
        EXPECT_TRUE(w().needsave);
        EXPECT_TRUE(w().modified);
        EXPECT_EQ(w().projname, project_.toStdString());
    }
    // Save in the question saves: the changes are no longer unsaved.
    answer(QStringLiteral("Save"));
    // The single queued path is meant for the open dialog: the project has a name, so saving needs
    // none. The open then fails on the folder, yet the flags stay cleared because the save before
    // it succeeded.
    prompts_->file_answers << dir_.filePath(QStringLiteral("folder.csv"));
    w().ui->actionOpen->trigger();
    EXPECT_EQ(prompts_->boxes.back().text, QStringLiteral("Save Project Before Continuing?"));
    EXPECT_FALSE(w().needsave);
    EXPECT_FALSE(w().modified);
}

TEST_F(FailedOpenTest, AFailedReadIntoLine2KeepsBothLinesWhateverTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(open_two_line_project());
    w().line_selector_changed(1);
    ASSERT_EQ(w().c_line, 1);
    ASSERT_EQ(w().view_mode, VIEW_MODE_LINE2);
    ASSERT_TRUE(w().dsets[1].fitted_flag);

    QDir(dir_.path()).mkdir(QStringLiteral("folder.csv"));
    const QString wide = file(QStringLiteral("wide.csv"), "1,2,3\n4,5,6\n7,8,9\n");
    struct Case {
        const char* answer;
        QString path;
        bool cancel_columns;
    };
    for (const Case& k : {Case{"Continue", dir_.filePath(QStringLiteral("folder.csv")), false},
                          Case{"New", dir_.filePath(QStringLiteral("folder.csv")), false},
                          Case{"Continue", wide, true}, Case{"New", wide, true}}) {
        SCOPED_TRACE(std::string(k.answer) + " " + k.path.toStdString());
        const Seen before = seen();
        if (k.cancel_columns) {
            columns_.push_back({.cancel = true});
        }
        answer(QString::fromLatin1(k.answer));
        prompts_->file_answers << k.path;
        w().ui->actionOpen->trigger();
        EXPECT_EQ(prompts_->boxes.back().text,
                  QStringLiteral("'Continue' to open as Line 2 or\n'New' to open as a new file"));
        EXPECT_TRUE(seen() == before);
        EXPECT_EQ(w().dsets[1].x, before.line2.x);
        EXPECT_EQ(w().dsets[1].fit_record, before.line2.fit_record);
        EXPECT_EQ(w().c_line, 1);
        EXPECT_EQ(w().projname, project_.toStdString());
    }
}

TEST_F(FailedOpenTest, DataTypedAfterAFailedOpenReachesTheProjectOrIsAskedAboutAtClose) {
    struct Case {
        const char* what;
        bool project_action;
        const char* name;
        QByteArray bytes;
    };
    for (const Case& k : {Case{"unreadable project", true, "broken.pxp", "PXT Project File\n"},
                          Case{"data read fails", false, "letters.txt", "a b\nc d\n"}}) {
        SCOPED_TRACE(k.what);
        // Each round starts with an empty window, since the one before ended with edited data and
        // a close. w() and c() go through window_, so they follow the exchange.
        window_ = std::make_unique<MainWindow>();
        ASSERT_NO_FATAL_FAILURE(open_fitted_project());
        prompts_->file_answers << file(QString::fromLatin1(k.name), k.bytes);
        (k.project_action ? w().ui->actionOpen_Project : w().ui->actionOpen)->trigger();
        ASSERT_EQ(w().projname, project_.toStdString());

        const Array typed{20, 40, 60, 80, 100};
        type_y_and_save(typed);
        EXPECT_EQ(*w().dsets[0].y, typed);
        EXPECT_EQ(w().projname, project_.toStdString());
        EXPECT_TRUE(w().needsave);
        EXPECT_EQ(w().windowTitle(),
                  QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("run")));

        // Closing asks; Save asks where the project goes.
        const QString chosen = dir_.filePath(QStringLiteral("typed.pxp"));
        answer(QStringLiteral("Save"));
        // Both answers have to be in place before the event is sent: sendEvent returns after the
        // close handler, with its question and save dialog, has run.
        prompts_->file_answers << chosen;
        const std::size_t boxes = prompts_->boxes.size();
        QCloseEvent close;
        QCoreApplication::sendEvent(window_.get(), &close);
        ASSERT_EQ(prompts_->boxes.size(), boxes + 1);
        EXPECT_EQ(prompts_->boxes.back().text, QStringLiteral("Data Changed\nSave Project Before Closing?"));
        EXPECT_EQ(prompts_->file_requests.back().kind, QStringLiteral("save"));
        EXPECT_TRUE(close.isAccepted());
        const project::ProjectModel saved = project::load_project_model(chosen.toStdString());
        ASSERT_EQ(saved.primary.data.data_lines.size(), 5u);
        EXPECT_EQ(saved.primary.data.data_lines[4].substr(0, 1), "5");
        // The last typed value, 100, belongs to x = 5. Finding these digits needs the plain form,
        // because 1.00e+02 does not contain them.
        EXPECT_NE(saved.primary.data.data_lines[4].find("100"), std::string_view::npos);
        // Takes the Save answer away, so that a box in the next round's setup is dismissed
        // instead.
        answer(QString());
    }
}

TEST_F(FailedOpenTest, EditDataOnAProjectLineNamesTheProjectOrTheUsersFileInTheTitle) {
    ASSERT_NO_FATAL_FAILURE(open_fitted_project());
    // Saved back into the project's own copy: the project names the window.
    type_y_and_save({3, 5, 7, 9, 11});
    EXPECT_EQ(*w().dsets[0].y, (Array{3, 5, 7, 9, 11}));
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("run")));
    EXPECT_FALSE(w().windowTitle().contains(w().private_data_folder()));

    // Saved as a file of the user's: that file names it.
    w().modified = true;  // points deleted from the graph: the editor asks
    const QString mine = dir_.filePath(QStringLiteral("mine.txt"));
    answer(QStringLiteral("Save As"));
    prompts_->file_answers << mine;
    type_y_and_save({4, 6, 8, 10, 12});
    EXPECT_EQ(w().dsets[0].filename, mine.toStdString());
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("mine")));
}

TEST_F(FailedOpenTest, APerLineFileOfAProjectNoLongerOpenIsNeitherTitleNorSaveTarget) {
    ASSERT_NO_FATAL_FAILURE(open_two_line_project());
    const std::string line2_file = w().dsets[1].filename;
    ASSERT_TRUE(w().pxtlist.contains(QString::fromStdString(line2_file)));
    // Line 1 saved under a file of the user's: the project is no longer
    // open, Line 2 still holds its per-line copy.
    w().line_selector_changed(0);
    w().modified = true;
    answer(QStringLiteral("Save As"));
    prompts_->file_answers << dir_.filePath(QStringLiteral("mine.txt"));
    type_y_and_save({3, 5, 7, 9});
    ASSERT_TRUE(w().projname.empty());
    ASSERT_EQ(w().dsets[1].filename, line2_file);

    w().line_selector_changed(1);
    ASSERT_EQ(w().c_line, 1);
    EXPECT_FALSE(w().windowTitle().contains(w().private_data_folder()));

    // Edit Data on Line 2: Save asks where, and the data go there.
    const QString theirs = dir_.filePath(QStringLiteral("theirs.txt"));
    prompts_->file_answers << theirs;
    // The count is taken before the edit, so the check proves that exactly one new file dialog
    // came up, although the line already had a filename.
    const std::size_t asked = prompts_->file_requests.size();
    type_y_and_save({2, 4, 6, 8});
    ASSERT_EQ(prompts_->file_requests.size(), asked + 1);
    EXPECT_EQ(prompts_->file_requests.back().kind, QStringLiteral("save"));
    EXPECT_EQ(w().dsets[1].filename, theirs.toStdString());
    EXPECT_EQ(*w().dsets[1].y, (Array{2, 4, 6, 8}));
    EXPECT_TRUE(bytes_of(theirs).contains("8.00000000000e+00"));
    EXPECT_EQ(w().windowTitle(),
              QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("theirs")));
}

}  // namespace
}  // namespace pravix::testing
