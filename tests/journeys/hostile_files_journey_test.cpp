// Files that are not what they claim, opened through the window: each one
// gives its message, leaves the window as it was and working, and changes
// nothing on disk.

#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

const QString kNotFound = QStringLiteral("File not found - it may have been moved, renamed or deleted");
const QString kWrongType = QStringLiteral("File failed to open - Wrong file type or corrupt data");

class HostileFilesJourney : public JourneyTest {
protected:
    // A straight line loaded, fitted and saved as a project: nothing is
    // left unsaved, so no open asks first.
    QString fitted_and_saved() {
        write_file(QStringLiteral("line.txt"), "1 2.1\n2 3.9\n3 6.2\n4 7.8\n5 10.1\n");
        answer_file(path(QStringLiteral("line.txt")));
        pick(ui().actionOpen);
        choose(ui().fnChoose, ui().fnChoose->itemText(1));
        EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
        click(ui().fitButton);
        EXPECT_TRUE(w().dsets[0].fitted_flag);
        const QString project = path(QStringLiteral("line.pxp"));
        answer_file(project);
        pick(ui().actionSave_Project_As);
        EXPECT_TRUE(QFile::exists(project));
        EXPECT_FALSE(w().needsave);
        return project;
    }
};

TEST_F(HostileFilesJourney, EachBadFileGivesItsMessageAndTheWindowGoesOn) {
    const QString project = fitted_and_saved();
    const QByteArray project_bytes = bytes_of(project);
    ASSERT_GT(project_bytes.size(), 100);

    // The hostile files, made beside the project.
    write_file(QStringLiteral("damaged.pxp"), project_bytes.left(project_bytes.size() / 2));
    write_file(QStringLiteral("archive.csv"), project_bytes);
    write_file(QStringLiteral("nul.csv"), QByteArray("1,2\n3,4\0\n5,6\n", 13));
    {
        // 200 MB of digits on one line.
        QFile big(path(QStringLiteral("oneline.csv")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray chunk(1 << 20, '7');
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(big.write(chunk), chunk.size());
        }
    }

    const auto disk = folder_contents();
    const FitData line = w().dsets[0];
    const QString report = results();
    const QString title = w().windowTitle();
    const QStringList recent = w().recentfiles;
    ASSERT_FALSE(report.isEmpty());

    // A damaged project is refused before anything is touched.
    answer_file(path(QStringLiteral("damaged.pxp")));
    pick(ui().actionOpen_Project);
    EXPECT_EQ(messages(), kWrongType);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(w().dsets[0], line);
    EXPECT_EQ(results(), report);
    EXPECT_EQ(w().windowTitle(), title);
    EXPECT_EQ(w().recentfiles, recent);
    EXPECT_FALSE(w().plotoff);
    EXPECT_TRUE(w().updatesEnabled());
    EXPECT_EQ(w().projname, project.toStdString());
    EXPECT_TRUE(folder_contents() == disk);

    // A data file chosen in the dialog is read and checked before the form
    // is reset: when the read fails, the project stays open as it was, with
    // its points, its fit and its report.
    for (const char* name : {"archive.csv", "oneline.csv", "nul.csv"}) {
        SCOPED_TRACE(name);
        const int dialogs = dialogs_run_;
        answer_file(path(QString::fromLatin1(name)));
        pick(ui().actionOpen);
        EXPECT_EQ(messages(), kWrongType);
        EXPECT_EQ(dialogs_run_, dialogs) << "no column dialog for a file that is no table";
        EXPECT_TRUE(take_boxes().isEmpty());
        EXPECT_EQ(w().dsets[0], line);
        EXPECT_EQ(results(), report);
        EXPECT_EQ(w().windowTitle(), title);
        EXPECT_EQ(w().projname, project.toStdString());
        EXPECT_FALSE(w().plotoff);
        EXPECT_TRUE(w().updatesEnabled());
        EXPECT_FALSE(w().needsave);
        EXPECT_FALSE(w().modified);
        EXPECT_TRUE(folder_contents() == disk) << "the files are only read";
    }

    // The window goes on: the project opens again with its report, and the
    // data file fits again to the same numbers.
    answer_file(project);
    pick(ui().actionOpen_Project);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(results(), report);
    ASSERT_TRUE(w().dsets[0].x.has_value());
    EXPECT_EQ(*w().dsets[0].x, *line.x);
    EXPECT_EQ(w().dsets[0].fit_record, line.fit_record);

    answer_file(path(QStringLiteral("line.txt")));
    pick(ui().actionOpen);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(*w().dsets[0].x, *line.x);
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    click(ui().fitButton);
    EXPECT_EQ(results(), report);
    EXPECT_TRUE(folder_contents() == disk);

    // A recent entry whose file has gone since.
    const QString gone = path(QStringLiteral("nul.csv"));
    ASSERT_TRUE(w().recentfiles.contains(gone));
    ASSERT_TRUE(QFile::remove(gone));
    QAction* entry = nullptr;
    for (QAction* a : w().recent->actions()) {
        if (a->text() == gone) {
            entry = a;
        }
    }
    ASSERT_NE(entry, nullptr);
    // The fit above left changes: the window asks before opening.
    answer_box(QStringLiteral("Continue"));
    pick(entry);
    const QStringList asked = take_boxes();
    ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
    EXPECT_EQ(messages(), kNotFound);
    EXPECT_FALSE(w().plotoff);
    EXPECT_TRUE(w().updatesEnabled());
    EXPECT_EQ(*w().dsets[0].x, *line.x);
}

}  // namespace
}  // namespace pravix::journeys
