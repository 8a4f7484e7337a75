// The scripted prompter answers every seam from its queues and records what
// was asked, so window tests never block.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/prompter.hpp"

namespace pravix {
namespace {

// open_file, save_file and existing_directory draw on one queue, file_answers, and log into one
// list, file_requests. The first two calls use up both answers, so the third finds the queue
// empty.
TEST(ScriptedPrompterTest, FileAnswersAreTakenInOrderWithTheirFilter) {
    ScriptedPrompter p;
    // An answer may carry a filter after ";;". Here save_file returns "/tmp/b.png" and writes "PNG
    // (*.png)" through the filter pointer.
    p.file_answers = {QStringLiteral("/tmp/a.csv"), QStringLiteral("/tmp/b.png;;PNG (*.png)")};
    QString filter = QStringLiteral("PDF (*.pdf)");
    EXPECT_EQ(p.open_file(nullptr, QStringLiteral("Open"), QStringLiteral("/tmp"), QStringLiteral("*.csv")),
              QStringLiteral("/tmp/a.csv"));
    EXPECT_EQ(p.save_file(nullptr, QStringLiteral("Save"), QStringLiteral("/home"),
                          QStringLiteral("PDF (*.pdf);;PNG (*.png)"), &filter),
              QStringLiteral("/tmp/b.png"));
    EXPECT_EQ(filter, QStringLiteral("PNG (*.png)"));
    // An empty queue is a cancelled dialog.
    EXPECT_TRUE(p.existing_directory(nullptr, QStringLiteral("Folder"), QStringLiteral("/")).isEmpty());

    ASSERT_EQ(p.file_requests.size(), 3U);
    EXPECT_EQ(p.file_requests[0].kind, QStringLiteral("open"));
    EXPECT_EQ(p.file_requests[1].kind, QStringLiteral("save"));
    // The request holds the filter as it was passed in, before the answer replaced it with the PNG
    // one.
    EXPECT_EQ(p.file_requests[1].selected_filter, QStringLiteral("PDF (*.pdf)"));
    EXPECT_EQ(p.file_requests[1].dir, QStringLiteral("/home"));
    EXPECT_EQ(p.file_requests[2].kind, QStringLiteral("directory"));
}

// text and item log their labels in the same list in call order. A nullopt answer and a used-up
// queue look alike to the caller: both give no value.
TEST(ScriptedPrompterTest, TextMenuAndColourAnswers) {
    ScriptedPrompter p;
    p.text_answers = {QStringLiteral("run-2"), std::nullopt};
    EXPECT_EQ(p.text(nullptr, QStringLiteral("t"), QStringLiteral("Name:")), QStringLiteral("run-2"));
    EXPECT_FALSE(p.item(nullptr, QStringLiteral("t"), QStringLiteral("Pick:"), {QStringLiteral("a")}));
    EXPECT_FALSE(p.text(nullptr, QStringLiteral("t"), QStringLiteral("Again:")));
    EXPECT_EQ(p.text_requests,
              (QStringList{QStringLiteral("Name:"), QStringLiteral("Pick:"), QStringLiteral("Again:")}));

    QMenu menu;
    menu.addAction(QStringLiteral("&Free Cursor"));
    menu.addSeparator();
    QAction* disabled = menu.addAction(QStringLiteral("Delete"));
    disabled->setEnabled(false);
    // Menu answers are written without the "&" mnemonic mark, although the returned action's own
    // text keeps it.
    p.menu_answers = {QStringLiteral("Free Cursor"), QStringLiteral("Delete")};
    QAction* chosen = p.menu(menu, {});
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->text(), QStringLiteral("&Free Cursor"));
    EXPECT_EQ(p.menu(menu, {}), nullptr);  // a disabled entry cannot be chosen
    ASSERT_EQ(p.menus.size(), 2U);
    // The separator leaves no entry in the record, while the disabled action is still listed.
    EXPECT_EQ(p.menus[0], (QStringList{QStringLiteral("Free Cursor"), QStringLiteral("Delete")}));

    p.colour_answers = {QColor(Qt::red)};
    EXPECT_EQ(p.colour(nullptr, Qt::black, {}), QColor(Qt::red));
    EXPECT_FALSE(p.colour(nullptr, Qt::black, {}));
}

}  // namespace
}  // namespace pravix
