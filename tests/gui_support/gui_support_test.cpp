/*
 * Checks the application's file-open signal, the click notifier and a table in which Enter moves
 * down and starts editing. main builds one Application with a file argument and, after destroying
 * it, another without, and runs a test class under each. The tests of the first class share their
 * Application, so their order matters: the start test needs url still empty, and the test after it
 * fills it. Table moves are queued, so tests call settle() before they look at the outcome.
 */
#include <QFileOpenEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidgetItem>
#include <QtTest>
#include <type_traits>
#include <vector>

#include "app/application.hpp"
#include "app/peak_click_notifier.hpp"
#include "app/row_navigation_table.hpp"

namespace pravix {

// Exposes the view's editing state to the tests.
class ProbeTable : public CustomTableWidget {
public:
    using CustomTableWidget::CustomTableWidget;
    // state() is protected in QAbstractItemView, hence the subclass.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

namespace {

// Runs the posted events and zero-delay timers queued so far.
void settle() {
    // Several rounds, because handling one event may queue another.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The space shows that the path arrives whole, not split into two arguments.
const char* const kStartFile = "/data/start file.pxp";

// Receivers are written for their platform's argument type.
#if defined(Q_OS_MACOS)
static_assert(std::is_same_v<decltype(&Application::openFileRequest), void (Application::*)(const QUrl&)>);
#else
// The tests below compare the signal's argument with QString and so rely on this branch.
static_assert(std::is_same_v<decltype(&Application::openFileRequest), void (Application::*)(const QString&)>);
#endif

}  // namespace

// Tests that run while the application was started with a file argument.
class SupportClassesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startRequestsTheFirstArgument() {
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app != nullptr);
        // The start request comes from the argument list; url is filled by a file-open event.
        QVERIFY(!app->url.has_value());
        QSignalSpy spy(app, &Application::openFileRequest);
        app->emit_signals_after_start();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).metaType(), QMetaType::fromType<QString>());
        QCOMPARE(spy.at(0).at(0).toString(), QString::fromUtf8(kStartFile));
    }

    void fileOpenEventEmitsPathAndStoresUrl() {
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QSignalSpy spy(app, &Application::openFileRequest);
        const QString path = QStringLiteral("/data/résumé 2.pxp");
        QFileOpenEvent open(path);
        // sendEvent delivers at once, so the spy can be read without running the event loop.
        QVERIFY(QCoreApplication::sendEvent(app, &open));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).metaType(), QMetaType::fromType<QString>());
        QCOMPARE(spy.at(0).at(0).toString(), path);
        QVERIFY(app->url.has_value());
        QCOMPARE(*app->url, QUrl::fromLocalFile(path));

        // Every other event goes to the base class and changes nothing.
        // (QObject answers false for an unknown type and true for a user event.)
        QEvent none(QEvent::None);
        QCOMPARE(app->event(&none), false);
        QEvent user(QEvent::User);
        QCOMPARE(app->event(&user), true);
        // Still the count and url from the file-open event, so neither of the two later events was
        // taken for a request.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(*app->url, QUrl::fromLocalFile(path));
    }

    void gaussClickCarriesNoValue() {
        GaussWatch watch;
        QSignalSpy spy(&watch, &GaussWatch::gaussClick);
        Q_EMIT watch.gaussClick();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).isEmpty());
    }

    void tableIsSetUp() {
        CustomTableWidget table(2, 2);
        QVERIFY(table.alternatingRowColors());
        QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectItems);
        QCOMPARE(table.selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(table.editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    }

    void enterMovesDownAndEdits_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void enterMovesDownAndEdits() {
        QFETCH(int, key);
        ProbeTable table(3, 2);
        table.setCurrentCell(0, 1);
        QTest::keyClick(&table, Qt::Key(key));
        // The move waits for the zero-delay timer.
        QCOMPARE(table.currentRow(), 0);
        settle();
        QCOMPARE(table.currentRow(), 1);
        QCOMPARE(table.currentColumn(), 1);
        // The table starts without items, so the move has to create one in the cell it enters
        // before that can be edited.
        QVERIFY(table.item(1, 1) != nullptr);
        QVERIFY(table.editing());
    }

    void enterCommitsTheEditorThenEditsBelow() {
        ProbeTable table(3, 1);
        table.show();
        // The window must be up before an editor is opened in it and typed into.
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.setItem(1, 0, new QTableWidgetItem(QStringLiteral("kept")));
        table.setCurrentCell(0, 0);
        table.setItem(0, 0, new QTableWidgetItem());
        table.editItem(table.item(0, 0));
        // An item view makes its editor a child of the viewport, not of the table itself.
        auto* editor = table.viewport()->findChild<QLineEdit*>();
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, QStringLiteral("42"));
        // The key goes to the open editor, so it must both commit "42" and move the table down.
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(table.item(0, 0)->text(), QStringLiteral("42"));
        QCOMPARE(table.currentRow(), 1);
        QVERIFY(table.editing());
        // The existing item below is edited, not replaced.
        QCOMPARE(table.item(1, 0)->text(), QStringLiteral("kept"));
    }

    void enterOnTheLastRowDoesNothing() {
        ProbeTable table(2, 2);
        table.setCurrentCell(1, 0);
        QTest::keyClick(&table, Qt::Key_Return);
        settle();
        QCOMPARE(table.currentRow(), 1);
        QCOMPARE(table.currentColumn(), 0);
        // The missing item shows that the key press did not create one on its way to doing
        // nothing.
        QVERIFY(table.item(1, 0) == nullptr);
        QVERIFY(!table.editing());
    }

    void enterWithoutCurrentCellDoesNothing() {
        ProbeTable table(3, 2);
        // Row and column -1 leave the table with no current cell.
        table.setCurrentCell(-1, -1);
        QTest::keyClick(&table, Qt::Key_Return);
        settle();
        QCOMPARE(table.currentRow(), -1);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 2; ++c) {
                QVERIFY(table.item(r, c) == nullptr);
            }
        }
        QVERIFY(!table.editing());
    }

    void tableDestroyedBeforeTheMoveIsSafe() {
        auto* table = new ProbeTable(3, 1);
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_Return);
        // Deleted between the key press and the queued move. Nothing is compared afterwards: the
        // test passes if settle() runs without the move reaching the dead table.
        delete table;
        settle();
    }

    void otherKeysGoToTheBase() {
        ProbeTable table(3, 1);
        table.setCurrentCell(0, 0);
        // Moves down like Enter but opens no editor, which tells the two paths apart.
        QTest::keyClick(&table, Qt::Key_Down);
        settle();
        QCOMPARE(table.currentRow(), 1);
        QVERIFY(!table.editing());
    }
};

// Tests that run while the application was started without a file argument.
class StartWithoutArgumentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startRequestsNothing() {
        auto* app = qobject_cast<Application*>(QCoreApplication::instance());
        QVERIFY(app != nullptr);
        QSignalSpy spy(app, &Application::openFileRequest);
        app->emit_signals_after_start();
        QCOMPARE(spy.count(), 0);
    }
};

}  // namespace pravix

int main(int argc, char** argv) {
    int status = 0;
    {
        // Ends with a null pointer, as argv does; count leaves that out.
        std::vector<char*> args = {argv[0], const_cast<char*>(pravix::kStartFile), nullptr};
        // Qt keeps a reference to the argument count, so count and args are declared before app
        // and outlive it.
        int count = 2;
        pravix::Application app(count, args.data());
        pravix::SupportClassesTest tests;
        // The real command line goes to the test runner, so its options still work. The results
        // are combined with OR, so a failure in either run makes the exit status nonzero.
        status |= QTest::qExec(&tests, argc, argv);
    }
    {
        std::vector<char*> args = {argv[0], nullptr};
        int count = 1;
        pravix::Application app(count, args.data());
        pravix::StartWithoutArgumentTest tests;
        status |= QTest::qExec(&tests, argc, argv);
    }
    return status;
}

#include "gui_support_test.moc"
