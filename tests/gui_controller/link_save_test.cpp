// Saves and exports through symbolic links keep the links and replace what
// they name; projects named with the longest names the system takes are
// saved and opened again.

#include <QAction>
#include <QFileInfo>

#include <filesystem>

#include "../support/link_layouts.hpp"
#include "../support/long_names.hpp"
#include "controller_fixture.hpp"
#include "project/archive_writer.hpp"
#include "project/project_format.hpp"

namespace pravix::testing {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Fixture for the link and long-name tests. Its helpers check results on disk instead of in the
// window: a title is read back from the saved file, and a folder is listed to find files left
// behind.
class LinkSaveTest : public ControllerTest {
protected:
    // Each label gets its own folder under the test's temporary directory, so the same file name
    // can be used for every layout without one round meeting the files of another.
    fs::path root(const char* label) const { return fs::path(dir_.path().toStdString()) / label; }
    std::string saved_title(const fs::path& project) {
        return project::load_project_model(project).display.title;
    }
    // Every file in `folder` whose name starts with a dot: what a write
    // would leave behind.
    static QStringList hidden_in(const QString& folder) {
        // QDir::Hidden is needed because names starting with a dot count as hidden on Unix and
        // would be skipped even though the name filter matches them.
        return QDir(folder).entryList(QStringList{QStringLiteral(".*")},
                                      QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

// For every link layout, a Save As onto the link and then a plain save must both write into the
// target, while the project keeps the name of the link.
TEST_F(LinkSaveTest, SaveAsAndSaveProjectReplaceTheLinksTarget) {
    load_data(file(QStringLiteral("data.txt"), "1 2\n2 4.1\n3 5.9\n"));
    for (const LinkLayout& layout : link_layouts()) {
        SCOPED_TRACE(layout.label);
        const LinkedFile files(root(layout.label), layout, "proj.pxp");
        // Save As onto the link: the dialog confirmed it.
        w().canvas1->set_title("Saved as", 12.0);
        // The answer is queued before the action is triggered, because the file dialog takes it
        // while the action runs.
        prompts_->file_answers << q(files.link());
        w().ui->actionSave_Project_As->trigger();
        // The window must remember the link's own path, not the resolved target. The plain save
        // below starts from this name, hence the ASSERT.
        ASSERT_EQ(w().projname, files.link().string());
        EXPECT_EQ(saved_title(files.target()), "Saved as");
        files.expect_saved_through();

        // A plain save to the project named by the link.
        w().canvas1->set_title("Saved again", 12.0);
        // Set by hand, so that the false expected below has to come from the save itself.
        w().needsave = true;
        w().ui->actionSave_Project->trigger();
        EXPECT_EQ(w().projname, files.link().string());
        EXPECT_FALSE(w().needsave);
        // The title differs from the one of the first save, so this cannot pass on contents that
        // Save As left in the target.
        EXPECT_EQ(saved_title(files.target()), "Saved again");
        files.expect_saved_through();
        EXPECT_TRUE(prompts_->boxes.empty());
    }
}

// The project is written straight to the target, so the link first comes into play when the window
// opens it. The later save gets no file answer and has only the remembered link path to go by.
TEST_F(LinkSaveTest, ProjectOpenedThroughALinkIsSavedToItsTarget) {
    const LinkedFile files(root("opened"), link_layouts()[1], "proj.pxp");
    project::ProjectModel model;
    model.primary.data.data_lines = {"1\t2", "2\t4", "3\t6.5"};
    project::write_project_file(files.target(), model);
    prompts_->file_answers << q(files.link());
    w().ui->actionOpen_Project->trigger();
    ASSERT_EQ(w().projname, files.link().string());
    w().canvas1->set_title("Through the link", 12.0);
    w().needsave = true;
    w().ui->actionSave_Project->trigger();
    EXPECT_EQ(saved_title(files.target()), "Through the link");
    files.expect_saved_through();
}

// The text pane, the fitted flag and two one-point curves are set by hand, so the three exports
// have known contents without a fit being run.
TEST_F(LinkSaveTest, TextExportsReplaceTheLinksTarget) {
    w().ui->textEdit->setPlainText(QStringLiteral("fit info"));
    w().dsets[0].fitted_flag = true;
    w().fitline.set_data(Array{1}, Array{2});
    w().residline.set_data(Array{3}, Array{4});
    // The order must match `expected` below, since `row` indexes that array while this one is
    // walked.
    const std::pair<const char*, std::function<void()>> exports[] = {
        {"fit info", [&] { c().save_fit_info(); }},
        {"fit curve", [&] { w().ui->actionSave_Fit_Data->trigger(); }},
        {"residuals", [&] { w().ui->actionSave_Residuals->trigger(); }},
    };
    // Numbers are written with 18 digits after the point and a tab between x and y, so the fit
    // curve's point (1, 2) gives the first numeric row. The fit info is the pane's text as it
    // stands, with no newline added.
    const std::string expected[] = {"fit info", "1.000000000000000000e+00\t2.000000000000000000e+00\n",
                                    "3.000000000000000000e+00\t4.000000000000000000e+00\n"};
    int row = 0;
    for (const auto& [what, run] : exports) {
        for (const LinkLayout& layout : link_layouts()) {
            SCOPED_TRACE(std::string(what) + ", " + layout.label);
            // Every layout is used once per export. The row number in the folder, as in "label/0"
            // and "label/1", keeps an export from finding the previous one's link and target.
            const LinkedFile files(root(layout.label) / std::to_string(row), layout, "out.txt");
            prompts_->file_answers << q(files.link());
            run();
            EXPECT_EQ(files.target_bytes(), expected[row]);
            files.expect_saved_through();
        }
        ++row;
    }
    EXPECT_TRUE(prompts_->boxes.empty());
}

TEST_F(LinkSaveTest, ADanglingLinkIntoAMissingFolderIsRefusedAndKept) {
    w().ui->textEdit->setPlainText(QStringLiteral("fit info"));
    const fs::path link = root("refused") / "link.txt";
    fs::create_directories(link.parent_path());
    // A relative target is resolved from the folder of the link, so this one names "gone" beside
    // "refused", a folder the test does not create.
    fs::create_symlink("../gone/out.txt", link);
    prompts_->file_answers << q(link);
    answer(QStringLiteral("OK"));
    c().save_fit_info();
    ASSERT_EQ(prompts_->boxes.size(), 1u);
    EXPECT_EQ(prompts_->boxes[0].text, QStringLiteral("File could not be saved"));
    EXPECT_TRUE(prompts_->boxes[0].informative.contains(QStringLiteral("whose folder does not exist")))
        << prompts_->boxes[0].informative.toStdString();
    // read_symlink gives the text stored in the link. It would throw if the save had put a regular
    // file in the link's place.
    EXPECT_EQ(fs::read_symlink(link), fs::path("../gone/out.txt"));
    // The link must be the sole entry, so the refused save left no temporary file beside it.
    EXPECT_EQ(LinkedFile::names_in(root("refused")), std::set<std::string>{"link.txt"});
}

// Names of 240 to 255 bytes, of one- and two-byte characters. From 242
// bytes on a temporary name made of the whole name would be too long, from
// 254 on Line 2's per-line name ("-2.pxt" for ".pxp").
std::vector<std::string> long_project_names() {
    std::vector<std::string> names;
    // The second unit is the two bytes of one accented letter in UTF-8. It makes names whose byte
    // count is larger than their character count, which matters because the limit of 255 is
    // counted in bytes.
    for (const std::string_view unit : {"p", "\xc3\xa9"}) {
        // Sixteen lengths for each of two units give 32 names, up to and including the longest one
        // allowed.
        for (std::size_t n = 240; n <= 255; ++n) {
            names.push_back(name_of_bytes(n, unit, ".pxp"));
        }
    }
    return names;
}

TEST_F(LinkSaveTest, TheLongestNamesAreSavedAndOpened) {
    load_data(file(QStringLiteral("data.txt"), "1 2\n2 4.1\n3 5.9\n"));
    const QString folder = dir_.filePath(QStringLiteral("long"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const std::string& name : long_project_names()) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const QString path = folder + QLatin1Char('/') + QString::fromStdString(name);
        // Saved (and read back into the window through its per-line file).
        prompts_->file_answers << path;
        ASSERT_TRUE(c().save_project(true));
        EXPECT_EQ(project::detect_project_format(path.toStdString()), project::NATIVE_PROJECT_FORMAT);
        EXPECT_EQ(w().projname, path.toStdString());
        // A temporary file with a dot name that outlived the save would show up here.
        EXPECT_TRUE(hidden_in(folder).isEmpty());
        QFile::remove(path);
    }
    EXPECT_TRUE(prompts_->boxes.empty());
}

// One project file is written once under a short name and then renamed through all the long names,
// so that opening is tested apart from saving.
TEST_F(LinkSaveTest, TwoLineProjectsWithTheLongestNamesOpen) {
    project::ProjectModel two;
    two.metadata.twoline = true;
    two.primary.data.data_lines = {"1\t2", "2\t4.1", "3\t5.9", "4\t8.2", "5\t9.9"};
    project::DatasetModel second;
    second.second_dataset = true;
    second.data.data_lines = {"1\t1", "2\t4", "3\t9"};
    two.secondary = second;
    const QString folder = dir_.filePath(QStringLiteral("long"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString written = folder + QStringLiteral("/two.pxp");
    project::write_project_file(written.toStdString(), two);
    QString current = written;
    for (const std::string& name : long_project_names()) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        const QString path = folder + QLatin1Char('/') + QString::fromStdString(name);
        ASSERT_TRUE(QFile::rename(current, path));
        current = path;
        prompts_->file_answers << path;
        w().ui->actionOpen_Project->trigger();
        ASSERT_EQ(w().projname, path.toStdString()) << pane().toStdString();
        // Both optionals must hold a value before they are dereferenced below.
        ASSERT_TRUE(w().dsets[0].x && w().dsets[1].x);
        EXPECT_EQ(w().dsets[0].x->size(), 5u);
        EXPECT_EQ(w().dsets[1].x->size(), 3u);
        // Both per-line files exist under names of their own.
        const QString one = QString::fromStdString(w().dsets[0].filename);
        const QString other = QString::fromStdString(w().dsets[1].filename);
        // Names this long may have to be shortened to fit, and two shortened names must not end up
        // the same, or one line's data would overwrite the other's.
        EXPECT_NE(one, other);
        for (const QString& f : {one, other}) {
            EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
            // The size is taken from the UTF-8 form because QString::size would count an accented
            // letter once although it takes two bytes on disk.
            EXPECT_LE(QFileInfo(f).fileName().toUtf8().size(), 255);
        }
        EXPECT_TRUE(hidden_in(w().private_data_folder()).isEmpty());
        EXPECT_TRUE(hidden_in(folder).isEmpty());
    }
}

}  // namespace
}  // namespace pravix::testing
