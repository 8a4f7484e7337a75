// The editor's Save through a symbolic link: the file it names gets the
// table, and the link stays.

#include "../support/link_layouts.hpp"
#include "editor_fixture.hpp"

namespace pravix::dataeditor::testing {
namespace {

using LinkSave = EditorTest;
using pravix::testing::link_layouts;
using pravix::testing::LinkedFile;

// Saves a table twice through each link layout and reads the bytes back from the link's target.
// The first save gets the link's path from the file dialog; the second opens a new window already
// holding that name.
TEST_F(LinkSave, TheTableReplacesTheLinksTargetAndTheLinkStays) {
    for (const auto& layout : link_layouts()) {
        SCOPED_TRACE(layout.label);
        const LinkedFile files(std::filesystem::path(dir.path().toStdString()) / layout.label, layout,
                               "data.txt");
        const QString link = QString::fromStdString(files.link().string());
        DataWindow& w = make();
        set_rows({{"1", "2"}, {"2", "4"}, {"3", "6"}});
        scripted->file_answers << link;
        w.save_close(false);
        EXPECT_EQ(w.result(), QDialog::Accepted);
        // The editor keeps the link's own path, not the resolved target, so a later save goes
        // through the link again.
        EXPECT_EQ(w.filename, link);
        EXPECT_EQ(files.target_bytes(),
                  "1.00000000000e+00\t2.00000000000e+00\n2.00000000000e+00\t4.00000000000e+00\n"
                  "3.00000000000e+00\t6.00000000000e+00\n");
        files.expect_saved_through();

        // Saved again under the name it keeps.
        DataWindow& again = make(link);
        // Other numbers than before, so bytes left by the first save cannot pass.
        set_rows({{"5", "6"}, {"6", "7"}, {"7", "8"}});
        again.save_close(false);
        EXPECT_EQ(files.target_bytes(),
                  "5.00000000000e+00\t6.00000000000e+00\n6.00000000000e+00\t7.00000000000e+00\n"
                  "7.00000000000e+00\t8.00000000000e+00\n");
        files.expect_saved_through();
    }
    // Boxes pile up over all layouts, so one check covers every save.
    EXPECT_TRUE(scripted->boxes.empty()) << box_texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace pravix::dataeditor::testing
