// Saving the editor's table: the file written, its name, its mapping and
// every way a save stops with the editor left open.

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "../support/file_size_limit.hpp"
#include "editor_fixture.hpp"

namespace pravix::dataeditor::testing {
namespace {

using Save = EditorTest;

// Fills the editor's table, calls save_close() and compares the bytes on disk, the name kept and
// the dialog's result. File names and box answers are queued beforehand, because they are taken
// while the call runs. With false the save uses the name the window already has and asks only when
// there is none; with true it asks first. Accepted means the file was written; after a refusal the
// same window can be corrected and saved again.
const std::vector<std::vector<const char*>> kXY{{"1", "2"}, {"2", "4"}, {"3", "6"}};

TEST_F(Save, Cases) {
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> rows;
        const char* answer;  // the file dialog's answer, in the private folder
        // The name after the suffix rule: "data" becomes "data.txt", while .txt, .csv and .pxt
        // stay. The match is case-sensitive, so "up.CSV" becomes "up.CSV.txt".
        const char* written;
        // Compared exactly. The "# Pravix" line appears only with three or four columns, and each
        // number has twelve significant figures.
        std::string bytes;
        // Two without sigmas, three with sigma-y, and four with sigma-x, even when sigma-y is only
        // placeholders.
        std::int64_t total_cols;
    };
    // A .csv name gives commas, the others tabs. A sigma of 0 or "-" is written as nan to hold its
    // column's place, and a negative one loses its sign: -0.25 becomes 2.50000000000e-01. The
    // empty row is dropped, so four table rows give three lines, and 3.14159265358979 is rounded
    // to 3.14159265359e+00.
    const std::vector<Case> cases{
        {"x and y", kXY, "data", "data.txt",
         "1.00000000000e+00\t2.00000000000e+00\n2.00000000000e+00\t4.00000000000e+00\n"
         "3.00000000000e+00\t6.00000000000e+00\n",
         2},
        {"sigma-x only",
         {{"1", "2", "-", "0.1"}, {"2", "4", "-", "0.2"}, {"3", "6", "-", "0.3"}},
         "sx.txt",
         "sx.txt",
         "# Pravix 4 Columns\n1.00000000000e+00\t2.00000000000e+00\tnan\t1.00000000000e-01\n"
         "2.00000000000e+00\t4.00000000000e+00\tnan\t2.00000000000e-01\n"
         "3.00000000000e+00\t6.00000000000e+00\tnan\t3.00000000000e-01\n",
         4},
        {"sigma-y zero",
         {{"1", "2", "0"}, {"2", "4", "0"}, {"3", "6", "0"}},
         "sy.csv",
         "sy.csv",
         "# Pravix 3 "
         "Columns\n1.00000000000e+00,2.00000000000e+00,nan\n2.00000000000e+00,4.00000000000e+00,nan\n"
         "3.00000000000e+00,6.00000000000e+00,nan\n",
         3},
        {"upper-case .CSV gets .txt", kXY, "up.CSV", "up.CSV.txt",
         "1.00000000000e+00\t2.00000000000e+00\n2.00000000000e+00\t4.00000000000e+00\n"
         "3.00000000000e+00\t6.00000000000e+00\n",
         2},
        {"negative sigma, gaps closed, twelve figures",
         {{"1", "2", "-0.25"}, {}, {"3.14159265358979", "4", "1"}, {"3", "6", "1"}},
         "g.pxt",
         "g.pxt",
         "# Pravix 3 Columns\n1.00000000000e+00\t2.00000000000e+00\t2.50000000000e-01\n"
         "3.14159265359e+00\t4.00000000000e+00\t1.00000000000e+00\n"
         "3.00000000000e+00\t6.00000000000e+00\t1.00000000000e+00\n",
         3},
    };
    for (const Case& c : cases) {
        DataWindow& w = make();
        set_rows(c.rows);
        // Attached before the save, as a spy records only signals sent after it is made.
        QSignalSpy saved(&w, &DataWindow::data_saved);
        scripted->file_answers << path(c.answer);
        w.save_close(false);
        EXPECT_EQ(read(path(c.written)), c.bytes) << c.name;
        EXPECT_EQ(w.filename, path(c.written)) << c.name;
        EXPECT_EQ(w.result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(w.colorder.total_cols, c.total_cols) << c.name;
        EXPECT_TRUE(w.source_is_pravix_text) << c.name;
        EXPECT_FALSE(w.data_change) << c.name;
        // Fatal on failure, because front() on an empty list is undefined.
        ASSERT_EQ(saved.count(), 1) << c.name;
        EXPECT_EQ(saved.front().front().toString(), path(c.written)) << c.name;
    }
    // Requests pile up over the cases, so front() is that of the first one, where a window without
    // a name suggests data.txt in the private folder.
    ASSERT_FALSE(scripted->file_requests.empty());
    EXPECT_EQ(scripted->file_requests.front().caption, QStringLiteral("Save File"));
    EXPECT_EQ(scripted->file_requests.front().dir, dir.path() + QStringLiteral("/data.txt"));
    EXPECT_EQ(scripted->file_requests.front().filter,
              QStringLiteral("Text File (*.txt);; Comma Separated (*.csv)"));
}

TEST_F(Save, RefusalsLeaveTheEditorOpenAndWriteNothing) {
    struct Case {
        const char* name;
        std::vector<std::vector<const char*>> rows;
        QString blocked;
        const char* text;
        const char* informative;
        // True only for the last case: the row count and the cells are checked before a name is
        // asked for, and the other line's file can be recognised only once the name is known.
        bool asks_name;
    };
    // One sigma-y number beside "-" cells counts as missing data, unlike a column made up of "-"
    // alone, which saves. In the last case the answer "other" matches the blocked "other.txt" only
    // after the suffix is added.
    const std::vector<Case> cases{
        {"two rows", {{"1", "2"}, {"2", "4"}}, {}, "Too few data points.", "", false},
        {"bad cell",
         {{"1", "2"}, {"2", "abc"}, {"3", "6"}},
         {},
         "Error in data table<br>Data not saved!",
         "<center>Missing or Invalid Data",
         false},
        {"sigma-y with placeholders",
         {{"1", "2", "0.1"}, {"2", "4", "-"}, {"3", "6", "-"}},
         {},
         "Error in data table<br>Data not saved!",
         "<center>Missing or Invalid Data",
         false},
        {"the other line's file", kXY, QStringLiteral("other.txt"),
         "Line 1 and Line 2 data files\nmust be different\nData not saved: Try again", "", true},
    };
    for (const Case& c : cases) {
        // Both lists grow with every prompt, so they are emptied to let the counts below speak for
        // one case.
        scripted->boxes.clear();
        scripted->file_requests.clear();
        const std::optional<QString> blocked =
            c.blocked.isEmpty() ? std::nullopt : std::optional<QString>(dir.filePath(c.blocked));
        // total_cols = 0 stands for no mapping, which keeps the question about changed source data
        // away and leaves the refusal as the only box.
        DataWindow& w = make({}, ColumnMapping{.total_cols = 0}, false, blocked);
        set_rows(c.rows);
        scripted->file_answers << path("other");
        w.save_close(false);
        EXPECT_NE(w.result(), QDialog::Accepted) << c.name;
        ASSERT_EQ(scripted->boxes.size(), 1u) << c.name;
        EXPECT_EQ(scripted->boxes[0].text, QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(scripted->boxes[0].informative, QString::fromLatin1(c.informative)) << c.name;
        EXPECT_EQ(!scripted->file_requests.empty(), c.asks_name) << c.name;
        EXPECT_TRUE(w.filename.isEmpty()) << c.name;
        EXPECT_EQ(read(path("other.txt")), "<missing>") << c.name;
        // A refused save does not cut the table down to its filled rows.
        EXPECT_GE(w.table->rowCount(), 20) << c.name;
        // Cases refused before the file dialog leave their answer unused; it must not reach the
        // next case.
        scripted->file_answers.clear();
    }
}

TEST_F(Save, BadCellIsSelected) {
    DataWindow& w = make();
    // The sigma in the second row keeps it from being closed up as an empty row, so its missing x
    // and y are an error, and both cells are selected.
    set_rows({{"1", "2", "0.1"}, {nullptr, nullptr, "0.5"}, {"3", "6", "0.1"}, {"4", "8", "0.1"}});
    w.save_close(false);
    const auto ranges = w.table->selectedRanges();
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].topRow(), 1);
    EXPECT_EQ(ranges[0].leftColumn(), 0);
    EXPECT_EQ(ranges[0].rightColumn(), 1);
    EXPECT_TRUE(w.table->isVisible() || !w.isVisible());
}

TEST_F(Save, WriteFailureShowsABoxAndTheEditorStaysOpen) {
    // A folder that is gone by the time the file is written.
    DataWindow& w = make();
    set_rows(kXY);
    scripted->file_answers << dir.filePath(QStringLiteral("gone/data.txt"));
    w.save_close(false);
    EXPECT_NE(w.result(), QDialog::Accepted);
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Could not write the data file<br>Data not saved!"));
    EXPECT_EQ(scripted->boxes[0].icon, static_cast<int>(QMessageBox::Critical));
    // This flag turns true with a successful save, so a failed write must leave it alone.
    EXPECT_FALSE(w.source_is_pravix_text);
    EXPECT_TRUE(w.table->isVisible() || !w.isVisible());
}

TEST_F(Save, ReadOnlyFolderKeepsTheOldFile) {
    const QString ro = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(ro));
    const QString old = ro + QStringLiteral("/old.txt");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    // Only the folder loses its write permission; old.txt keeps its own. The save is still
    // expected to fail, so it depends on being able to write in the folder, not just to the file.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A user such as root can write here regardless, which would make the refusal impossible to
    // provoke. The probe finds this out by trying; it is then removed and the test skipped.
    QFile probe(ro + QStringLiteral("/probe"));
    const bool writable = probe.open(QIODevice::WriteOnly);
    if (writable) {
        probe.remove();
        QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions are not enforced for this user";
    }
    scripted->boxes.clear();
    DataWindow& v = make(old);
    set_rows(kXY);
    v.save_close(false);
    // Restored before the checks, since a failing ASSERT leaves the function at once and the
    // temporary folder could then not be emptied.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_NE(v.result(), QDialog::Accepted);
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(read(old), "old\n");
}

TEST_F(Save, PastTheFileSizeLimitTheBoxSaysSoAndTheOldFileStays) {
    const QString old = path("old.txt");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    DataWindow& w = make(old);
    // Each line takes 36 bytes, two numbers of 17 characters with a tab and a newline, so 400 rows
    // come to 14400 bytes, well past the limit of 4096.
    w.table->setRowCount(400);
    for (int r = 0; r < 400; ++r) {
        set(r, 0, QString::number(r));
        set(r, 1, QString::number(r * 0.5));
    }
    {
        // Held just for the save, so the limit does not affect the checks that follow.
        const pravix::testing::FileSizeLimit limit(4096);
        w.save_close(false);
    }
    EXPECT_NE(w.result(), QDialog::Accepted);
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text, QStringLiteral("Could not write the data file<br>Data not saved!"));
    EXPECT_TRUE(scripted->boxes[0].informative.endsWith(QStringLiteral(": File too large")))
        << scripted->boxes[0].informative.toStdString();
    EXPECT_EQ(read(old), "old\n");
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList{});
}

TEST_F(Save, AppendedNameThatExistsIsConfirmed) {
    {
        QFile f(path("data.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep\n");
    }
    DataWindow& w = make();
    set_rows(kXY);
    // The file dialog returns "data", which does not exist. Only the added suffix leads to an
    // existing file, so the editor has to ask about replacing it.
    scripted->file_answers << path("data");
    answers << QStringLiteral("No");
    w.save_close(false);
    ASSERT_EQ(scripted->boxes.size(), 1u);
    EXPECT_EQ(scripted->boxes[0].text,
              QStringLiteral("<center>data.txt already exists.<br>Do you want to replace it?"));
    EXPECT_EQ(read(path("data.txt")), "keep\n");
    EXPECT_NE(w.result(), QDialog::Accepted);
    // The refused save left no name behind, so the second attempt needs a new answer for the file
    // dialog as well.
    scripted->file_answers << path("data");
    answers << QStringLiteral("Yes");
    w.save_close(false);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_NE(read(path("data.txt")), "keep\n");
}

TEST_F(Save, QuestionForChangedSourceData) {
    const QString file = path("line.txt");
    // The two columns are swapped, x from the second and y from the first, which marks them as
    // chosen by hand.
    const ColumnMapping manual{.x_col = 1, .y_col = 0, .total_cols = 2};
    struct Case {
        const char* name;
        bool modified;
        ColumnMapping mapping;
        bool proj;
        // With nullptr no answer is queued; the box is dismissed, which must count like Cancel.
        const char* answer;
        const char* text;  // nullptr: no question
        bool written;
    };
    // The default mapping and a deleted point raise the question, while in the last case modified
    // is also true but without a mapping nothing is asked.
    const std::vector<Case> cases{
        {"points deleted, Cancel", true, ColumnMapping{}, false, "Cancel",
         "<center>Data points were manually deleted from the graph", false},
        {"manual columns, dismissed", false, manual, false, nullptr,
         "<center>Data columns were manually selected from a file", false},
        {"header row, Save", false, ColumnMapping{.has_header = true}, true, "Save",
         "<center>Data columns were manually selected from a file with a header row", true},
        {"no mapping, no question", true, ColumnMapping{.total_cols = 0}, false, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        // A file written by the case before would make the exists() check below meaningless.
        QFile::remove(file);
        scripted->boxes.clear();
        DataWindow& w = make(file, c.mapping, c.proj, std::nullopt, c.modified);
        set_rows(kXY);
        if (c.answer != nullptr) {
            answers << QString::fromLatin1(c.answer);
        }
        w.save_close(false);
        EXPECT_EQ(QFile::exists(file), c.written) << c.name;
        if (c.text == nullptr) {
            EXPECT_TRUE(scripted->boxes.empty()) << c.name;
        } else {
            ASSERT_FALSE(scripted->boxes.empty()) << c.name;
            EXPECT_EQ(scripted->boxes[0].text, QString::fromLatin1(c.text)) << c.name;
            QStringList buttons = scripted->boxes[0].buttons;
            // Sorted so that the comparison does not depend on the order of the buttons.
            buttons.sort();
            EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Save"),
                                            QStringLiteral("Save As")}))
                << c.name;
            EXPECT_EQ(scripted->boxes[0].informative.startsWith(
                          QStringLiteral("<center>Choose <b>Save</b> to retain")),
                      c.proj)
                << c.name;
        }
        answers.clear();
    }
}

// The name is asked for before the cells are checked, so the invalid "x" stops the write after the
// new name has been taken over.
TEST_F(Save, SaveAsAsksForTheNameFirst) {
    DataWindow& w = make(path("line.txt"));
    set_rows({{"1", "2"}, {"2", "x"}, {"3", "6"}});
    scripted->file_answers << path("new.csv");
    w.save_close(true);
    EXPECT_EQ(w.filename, path("new.csv"));  // kept although nothing was written
    EXPECT_FALSE(QFile::exists(path("new.csv")));
    set(1, 1, QStringLiteral("4"));
    // With the cell corrected, the kept name is used without a second request, and its .csv suffix
    // still selects commas.
    w.save_close(false);
    EXPECT_EQ(scripted->file_requests.size(), 1u);
    EXPECT_EQ(read(path("new.csv")),
              "1.00000000000e+00,2.00000000000e+00\n2.00000000000e+00,4.00000000000e+00\n"
              "3.00000000000e+00,6.00000000000e+00\n");
}

}  // namespace
}  // namespace pravix::dataeditor::testing
