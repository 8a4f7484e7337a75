// The open flow by origin and target line, the import, and the small rules
// the window asks the controller.

#include <QAction>
#include <QMenu>

#include "controller_fixture.hpp"
#include "project/archive_writer.hpp"
#include "project/project_format.hpp"

namespace pravix::testing {
namespace {

// Tests what happens to the window's line data, view and project name when a file is opened,
// chosen by the editor or a data removal, or imported over existing points. A test puts state
// straight into the window, queues the replies to the prompts it expects, and then triggers a menu
// action, a load or a controller call. The replies have to be queued first, because the load runs
// to its end within that call. The checks then read the same window state back, along with the
// recorded message boxes, so leftovers from an earlier step count unless they are reset.
class FlowTest : public ControllerTest {
protected:
    // A native project written straight from a model.
    QString project_file(const char* name, project::ProjectModel model) {
        // The file goes into the fixture's directory under the given name, so reusing a name
        // within a test would hit the same path.
        const QString p = dir_.filePath(QString::fromLatin1(name));
        project::write_project_file(p.toStdString(), model);
        return p;
    }
    static project::DatasetModel stored_line(project::Rows rows, bool second = false) {
        project::DatasetModel d;
        d.data.data_lines = std::move(rows);
        d.second_dataset = second;
        return d;
    }
};

TEST_F(FlowTest, OpenProjectWithADataFileAsksNoLineQuestion) {
    w().dsets[1].x = Array{1, 2};
    w().dsets[1].y = Array{1, 2};
    prompts_->file_answers << file(QStringLiteral("plain.csv"), "1,2\n3,4\n");
    w().ui->actionOpen_Project->trigger();
    EXPECT_TRUE(prompts_->boxes.empty());
    EXPECT_EQ(prompts_->file_requests[0].filter,
              QStringLiteral("Project Files(*.pxp);;Text Files(*.txt *.csv);;All Files(*)"));
    // Column one becomes x: the rows 1,2 and 3,4 give x = 1, 3.
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 3}));
}

TEST_F(FlowTest, AProjectChosenInLine2AsksFirst) {
    project::ProjectModel m;
    m.primary = stored_line({"1\t2", "2\t4"});
    const QString p = project_file("first.pxp", m);
    w().view_mode = std::string(VIEW_MODE_LINE2);
    w().c_line = 1;
    w().dsets[1].x = Array{5};
    w().dsets[1].y = Array{5};
    answer(QStringLiteral("Abort"));
    load_data(p);
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text,
              QStringLiteral("About to open a project file.\n Did you intend this?"));
    // After Abort no project name is set and plotting is not left switched off.
    EXPECT_TRUE(w().projname.empty());
    EXPECT_FALSE(w().plotoff);

    answer(QStringLiteral("Continue"));
    load_data(p);
    EXPECT_EQ(w().projname, p.toStdString());
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 2}));
    EXPECT_EQ(w().c_line, 0);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE1);
    // The title shows the path without its extension: first.pxp appears as first.
    EXPECT_EQ(w().windowTitle(),
              QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("first")));
}

TEST_F(FlowTest, AFunctionLine2ReadsOnlyLine1AndPerLineFilesHoldTheRows) {
    project::ProjectModel m;
    m.metadata.twoline = true;
    m.metadata.trial = true;
    m.primary = stored_line({"1\t2", "2\t4", "3\t6"});
    m.secondary = stored_line({}, true);
    m.secondary->trial_function = true;
    const QString p = project_file("func.pxp", m);
    prompts_->file_answers << p;
    w().ui->actionOpen_Project->trigger();
    ASSERT_EQ(project::detect_project_format(p.toStdString()), project::NATIVE_PROJECT_FORMAT);
    EXPECT_EQ(*w().dsets[0].x, (Array{1, 2, 3}));
    EXPECT_FALSE(w().dsets[1].x.has_value());
    EXPECT_EQ(w().c_line, 1);
    EXPECT_EQ(w().view_mode, VIEW_MODE_LINE2);
    ASSERT_EQ(w().pxtlist.size(), 1);
    EXPECT_EQ(bytes_of(w().pxtlist[0]), QByteArray("1\t2\n2\t4\n3\t6\n"));
    EXPECT_TRUE(w().pxtlist[0].startsWith(w().private_data_folder()));
    // The refits switch lines, and a line switch names the open project.
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + dir_.filePath(QStringLiteral("func")));
}

TEST_F(FlowTest, ProjectRowsOfEveryShapeComeBackAsTheirPerLineFileReads) {
    // Plain rows are taken as numbers straight from the project, the others
    // through the data reader: the line and the file are the same, for
    // Line 1 and for Line 2 of a two-line project.
    struct Case {
        project::Rows rows;
        OptArray yweights, xweights;
    };
    // Columns run x, y, y weight, x weight. A y weight column of nan yields no y weights, while
    // the x weights after it are still taken from the fourth column. In the last case 2.0 and 4e0
    // must read as 2 and 4.
    const std::vector<Case> cases = {
        {{"1\t2\t0.1\t0.2", "2\t4\t0.3\t0.4"}, Array{0.1, 0.3}, Array{0.2, 0.4}},
        {{"1\t2\tnan\t0.2", "2\t4\tnan\t0.4"}, std::nullopt, Array{0.2, 0.4}},
        {{"1\t2\t0.1", "2\t4\t0.3"}, Array{0.1, 0.3}, std::nullopt},
        {{"1\t2", "2\t4"}, std::nullopt, std::nullopt},
        {{"1\t2", "2.0\t4e0"}, std::nullopt, std::nullopt},
    };
    // Five shapes for each of two lines make ten runs, all in the same window.
    std::vector<std::pair<Case, bool>> runs;
    for (const bool second : {false, true}) {
        for (const Case& k : cases) {
            runs.emplace_back(k, second);
        }
    }
    int n = 0;
    for (const auto& [k, second] : runs) {
        SCOPED_TRACE(std::string(k.rows.front()) + (second ? " in Line 2" : ""));
        project::ProjectModel m;
        m.metadata.twoline = second;
        m.primary = stored_line(second ? project::Rows{"1\t5", "2\t6"} : k.rows);
        if (second) {
            m.secondary = stored_line(k.rows, true);
        }
        // The counter gives every run its own file, shape0.pxp to shape9.pxp.
        const std::string name = "shape" + std::to_string(n++) + ".pxp";
        prompts_->file_answers << project_file(name.c_str(), m);
        w().ui->actionOpen_Project->trigger();
        ASSERT_EQ(w().c_line, second ? 1 : 0);
        const FitData& l = w().dsets[second ? 1 : 0];
        EXPECT_EQ(l.x, OptArray(Array{1, 2}));
        EXPECT_EQ(l.y, OptArray(Array{2, 4}));
        EXPECT_EQ(l.yweights, k.yweights);
        EXPECT_EQ(l.xweights, k.xweights);
        EXPECT_EQ(l.is_ywted, k.yweights.has_value());
        EXPECT_EQ(l.is_xwted, k.xweights.has_value());
        if (!second) {  // the Full Graph view of two lines offers no weights
            EXPECT_EQ(w().ui->yweightck->isEnabled(), k.yweights.has_value());
        }
        EXPECT_TRUE(l.source_is_pravix_text);
        std::string text;
        // The expected text is built from the rows as written, so 4e0 must stay 4e0 in the
        // per-line file and not be rewritten as 4.
        for (const std::string_view row : k.rows) {
            text += row;
            text += '\n';
        }
        ASSERT_FALSE(w().pxtlist.isEmpty());
        EXPECT_EQ(bytes_of(w().pxtlist.back()), QByteArray::fromStdString(text));
        EXPECT_EQ(QString::fromStdString(l.filename), w().pxtlist.back());
        // The unsaved marks are cleared so that one run's state does not carry over into the next
        // open.
        w().needsave = false;
        w().modified = false;
    }
}

TEST_F(FlowTest, EditorAndDataRemovalOrigins) {
    // The editor's file: no column question, the own-format mark stays.
    const QString edited = file(QStringLiteral("edited.csv"), "x,y,s\n1,2,0.1\n2,3,0.1\n");
    w().dsets[0].filename = edited.toStdString();
    // The mapping already stored with the line takes the place of the dialog: the header row is
    // skipped and the third column, index 2, supplies the weights 0.1, 0.1.
    w().dsets[0].colorder = ColumnMapping{.yerr_col = 2, .total_cols = 3, .has_header = true};
    c().open_file(OPEN_FROM_EDITOR);
    EXPECT_EQ(column_dialogs_, 0);
    EXPECT_EQ(*w().dsets[0].yweights, (Array{0.1, 0.1}));
    EXPECT_TRUE(w().dsets[0].source_is_pravix_text);
    EXPECT_TRUE(w().recentfiles.contains(edited));

    // A data removal with deleted points marks the data as changed; nothing is read.
    w().dsets[0].delx = Array{9};
    // These points differ from those in edited.csv, whose x is 1, 2; finding x = 1 afterwards
    // shows the file was not read again, and line1 shows the plot was refreshed from memory.
    w().dsets[0].x = Array{1};
    w().dsets[0].y = Array{2};
    c().open_file(OPEN_FROM_DATA_REMOVAL);
    EXPECT_TRUE(w().modified);
    EXPECT_EQ(*w().dsets[0].x, (Array{1}));
    EXPECT_EQ(w().line1.x(), (Array{1}));

    // In Full Graph both are refused.
    w().view_mode = std::string(VIEW_MODE_BOTH);
    c().open_file(OPEN_FROM_EDITOR);
    EXPECT_EQ(pane(), QStringLiteral("Switch to Primary or Secondary Line mode before opening data"));
}

TEST_F(FlowTest, ContinueIntoLine2ClearsOnlyLine2) {
    w().view_mode = std::string(VIEW_MODE_LINE2);
    w().c_line = 1;
    FitData& l2 = w().dsets[1];
    l2.x = Array{1, 2};
    l2.y = Array{1, 2};
    l2.fitted_flag = true;
    l2.delx = Array{3};
    w().fitline2.set_data(Array{1, 2}, Array{1, 2});
    w().dsets[0].fitted_flag = true;
    w().intline = plot::LineRecord(Array{1}, Array{1});
    answer(QStringLiteral("Continue"));
    load_data(file(QStringLiteral("two.txt"), "7 1\n8 2\n9 3\n"));
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text,
              QStringLiteral("'Continue' to open as Line 2 or\n'New' to open as a new file"));
    EXPECT_EQ(*w().dsets[1].x, (Array{7, 8, 9}));
    EXPECT_FALSE(w().dsets[1].fitted_flag);
    EXPECT_FALSE(w().dsets[1].delx.has_value());
    EXPECT_TRUE(w().fitline2.x().empty());
    EXPECT_TRUE(w().dsets[0].fitted_flag);
    EXPECT_TRUE(w().intline.has_value());
}

TEST_F(FlowTest, ImportReplacesThePointsOfAProjectLine) {
    project::ProjectModel m;
    m.primary = stored_line({"1\t2", "2\t4"});
    // The first entry is a heading and the second an excluded point, which gives the line both exx
    // and a drawn exline. Both are asserted before the import, otherwise their absence later would
    // prove nothing.
    m.primary.data.excluded_lines = {"Excluded", "5\t5"};
    load_data(project_file("imp.pxp", m));
    ASSERT_TRUE(w().dsets[0].exx.has_value());
    ASSERT_TRUE(w().exline.has_value());
    w().dsets[0].fitted_flag = true;
    // Cleared here so that the mark found afterwards can only come from the import.
    w().needsave = false;
    // Indexes count from zero, so y comes from the third column: 10, 20, 30 rather than the zeros
    // in the middle.
    columns_.push_back({.x = 0, .y = 2});
    prompts_->file_answers << file(QStringLiteral("new.csv"), "1,0,10\n2,0,20\n3,0,30\n");
    w().ui->actionImport_Data->trigger();
    EXPECT_EQ(column_dialogs_, 1);
    const FitData& l = w().dsets[0];
    EXPECT_EQ(*l.y, (Array{10, 20, 30}));
    EXPECT_FALSE(l.exx.has_value());
    EXPECT_FALSE(w().exline.has_value());
    EXPECT_FALSE(l.fitted_flag);
    EXPECT_TRUE(w().needsave);
    // The import changes the points but keeps the project open under its own name.
    EXPECT_EQ(w().projname, dir_.filePath(QStringLiteral("imp.pxp")).toStdString());
    EXPECT_EQ(w().line1.y(), (Array{10, 20, 30}));
}

TEST_F(FlowTest, SmallRules) {
    // Own-format test.
    FitData& l = w().dsets[0];
    // Either mark is enough by itself, even with an empty or .csv name. Without them the extension
    // decides, ignoring case: DATA.PXT passes, data.txt and an empty name do not.
    struct Own {
        bool flag, trial;
        const char* file;
        bool expected;
    };
    for (const Own& k : {Own{false, true, "", true}, Own{false, false, "C:\\x\\DATA.PXT", true},
                         Own{false, false, "C:\\x\\data.txt", false}, Own{false, false, "", false},
                         Own{true, false, "a.csv", true}}) {
        l.source_is_pravix_text = k.flag;
        l.trial = k.trial;
        l.filename = k.file;
        EXPECT_EQ(c()._dataset_uses_internal_text_format(0), k.expected) << k.file;
    }
    l.trial = false;

    // Where an import is allowed.
    struct Rule {
        const char* view;
        int line;
        bool named, points, trial, expected;
    };
    for (const Rule& k :
         {Rule{"both", 0, true, true, false, false}, Rule{"line1", 0, false, false, false, true},
          Rule{"line2", 1, true, true, true, true}, Rule{"line2", 1, true, false, true, false},
          Rule{"line2", 1, false, true, false, false}}) {
        w().view_mode = k.view;
        w().c_line = k.line;
        w().projname = k.named ? "p.pxp" : "";
        w().dsets[1].x = k.points ? OptArray(Array{1}) : std::nullopt;
        w().dsets[1].trial = k.trial;
        EXPECT_EQ(c()._current_line_allows_project_data_replacement(), k.expected) << k.view << k.line;
    }
}

// New points in a line forget a baseline taken off that line's old points
// (with the same x, undoing it would write the old y over the new); one
// taken off the other line stays.
TEST_F(FlowTest, DataLoadedIntoALineForgetsOnlyThatLinesBaseline) {
    struct Case {
        const char* name;
        int subtracted;
        int loaded;
        bool kept;
    };
    const Case cases[] = {
        {"Line 2 into Line 2", 1, 1, false},
        {"Line 1 into Line 1", 0, 0, false},
        {"Line 1, loaded into Line 2", 0, 1, true},
        {"Line 2, loaded into Line 1", 1, 0, true},
    };
    // The x values equal those already in the lines and only y differs, so comparing x cannot tell
    // new points from old.
    const QString data = file(QStringLiteral("same-x.txt"), "1 7\n2 8\n3 9\n");
    // Inside this loop c is the case and hides the fixture's c().
    for (const Case& c : cases) {
        // Both lines are refilled each time, because the case before has replaced one of them.
        for (FitData& l : w().dsets) {
            l.x = Array{1, 2, 3};
            l.y = Array{4, 5, 6};
        }
        w().dataflag = true;
        w().c_line = c.loaded;
        w().view_mode = std::string(c.loaded == 1 ? VIEW_MODE_LINE2 : VIEW_MODE_LINE1);
        w().baseline_ydata = Array{1, 1, 1};
        w().baseline_line_index = c.subtracted;
        answer(QStringLiteral("Continue"));
        load_data(data);
        ASSERT_EQ(*w().dsets[static_cast<std::size_t>(c.loaded)].y, (Array{7, 8, 9})) << c.name;
        EXPECT_EQ(w().baseline_ydata.has_value(), c.kept) << c.name;
        // The baseline and its line index must go or stay together.
        EXPECT_EQ(w().baseline_line_index.has_value(), c.kept) << c.name;
        // Undoing the subtraction afterwards leaves the new points alone.
        w().remove_subtract(true);
        EXPECT_EQ(*w().dsets[static_cast<std::size_t>(c.loaded)].y, (Array{7, 8, 9})) << c.name;
        prompts_->boxes.clear();
    }
}

}  // namespace
}  // namespace pravix::testing
