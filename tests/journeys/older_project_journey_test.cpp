// A project in the older text format: opened, then saved through the
// conversion question into the current format, and opened again.

#include "journey_fixture.hpp"
#include "project/project_constants.hpp"
#include "project/project_format.hpp"

namespace pravix::journeys {
namespace {

// One fitted straight line on six points, as the older format wrote it:
// the fit record, graph texts, two line styles, three flags, the rows.
const QByteArray kOlderProject =
    "PXT Project File\n"
    "a*x+b\n"
    "['a', 'b']\n"
    "[2.0, 1.0]\n"
    "0\n"
    "6\n"
    "(1, 1)\n"
    "False\n"
    "0\n"
    "[-1e+300, -1e+300]\n"
    "[1e+300, 1e+300]\n"
    "Old Run\n"
    "time\n"
    "height\n"
    "Data\n"
    "^[]^['Fit', 'L1', 'L2', 'L3', 'L4']\n"
    "blue\nNone\n1.5\no\n6\nblue\nblack\n"
    "red\n-\n2.0\nNone\n6\nred\nred\n"
    "False\nFalse\nFalse\n"
    "1\t3.1\n2\t4.9\n3\t7.2\n4\t8.8\n5\t11.1\n6\t13.0\n";

class OlderProjectJourney : public JourneyTest {};

TEST_F(OlderProjectJourney, OpensAndIsConvertedOnSave) {
    const QString older = write_file(QStringLiteral("old.pxp"), kOlderProject);
    ASSERT_EQ(project::detect_project_format(older.toStdString()), project::LEGACY_PROJECT_FORMAT);

    answer_file(older);
    pick(ui().actionOpen_Project);
    EXPECT_TRUE(take_boxes().isEmpty());
    const Array x{1, 2, 3, 4, 5, 6};
    const Array y{3.1, 4.9, 7.2, 8.8, 11.1, 13.0};
    ASSERT_TRUE(w().dsets[0].x.has_value()) << messages().toStdString();
    EXPECT_EQ(*w().dsets[0].x, x);
    EXPECT_EQ(*w().dsets[0].y, y);
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + path(QStringLiteral("old")));
    EXPECT_EQ(w().canvas1->xlabel(), "time");
    EXPECT_EQ(w().canvas1->ylabel(), "height");
    EXPECT_EQ(w().project_storage_format, project::LEGACY_PROJECT_FORMAT);
    EXPECT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    const QString report = results();
    EXPECT_TRUE(report.contains(QStringLiteral("y = a*x+b"))) << report.toStdString();
    EXPECT_FALSE(w().needsave);
    EXPECT_EQ(bytes_of(older), kOlderProject) << "opening only reads";

    // Save: the conversion question first; Cancel keeps the older file.
    answer_box(QStringLiteral("Cancel"));
    pick(ui().actionSave_Project);
    EXPECT_EQ(take_boxes(),
              QStringList{QStringLiteral(
                  "This project uses the older Pravix format.\nSaving will convert it to the new format.")});
    EXPECT_EQ(bytes_of(older), kOlderProject);

    // "Save New Format" writes the same file in the current format.
    answer_box(QStringLiteral("Save New Format"));
    pick(ui().actionSave_Project);
    EXPECT_EQ(take_boxes().size(), 1);
    EXPECT_EQ(project::detect_project_format(older.toStdString()), project::NATIVE_PROJECT_FORMAT);
    EXPECT_FALSE(w().needsave);
    EXPECT_EQ(w().project_storage_format, project::NATIVE_PROJECT_FORMAT);
    // Saved once in the new format, it is not asked again.
    pick(ui().actionSave_Project);
    EXPECT_TRUE(take_boxes().isEmpty());

    // A new window opens the converted project to the same state.
    close_window();
    open_window();
    answer_file(older);
    pick(ui().actionOpen_Project);
    EXPECT_TRUE(take_boxes().isEmpty());
    ASSERT_TRUE(w().dsets[0].x.has_value());
    EXPECT_EQ(*w().dsets[0].x, x);
    EXPECT_EQ(*w().dsets[0].y, y);
    EXPECT_EQ(w().canvas1->xlabel(), "time");
    EXPECT_EQ(w().canvas1->ylabel(), "height");
    EXPECT_EQ(results(), report);
    EXPECT_EQ(w().windowTitle(), QStringLiteral("Pravix    File = ") + path(QStringLiteral("old")));
}

}  // namespace
}  // namespace pravix::journeys
