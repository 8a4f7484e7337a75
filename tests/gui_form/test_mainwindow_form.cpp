// Widget tree of the main window form: object names, classes, parents,
// sizes, policies, fonts, layouts, texts and menus, then its geometry.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>

#include <map>
#include <memory>

#include "core/text/number_text.hpp"

#include "ui_mainwindow.h"

using namespace Qt::StringLiterals;

namespace {

// Builds the main window form with setupUi and compares the widget tree with tables of expected
// values. One window, made in initTestCase and never shown, serves the structural tests, so a test
// that changes a widget there has to put it back. Tests that show or resize the form build their
// own Form. Most checks come in pairs: a slot ending in _data lists the rows, and the slot of the
// same name runs once for each row, with the object's name as the row's tag.
constexpr int kMax = QWIDGETSIZE_MAX;
// The application font is set to this size so that "no point size of its
// own" can be told apart from the 10 points the form gives most controls.
constexpr int kAppPointSize = 13;

// A null object gives an empty string, which is what the tables expect as the parent of the window
// itself.
QString nameOf(const QObject* o) {
    return o ? o->objectName() : QString();
}

// "default" or "<horizontal> <vertical> <hstretch> <vstretch>".
QSizePolicy parsePolicy(const QString& text) {
    // The text needs all four parts. "default" has one, so the caller has to deal with it before
    // coming here.
    const QStringList parts = text.split(u' ');
    // The words are looked up as the enum's own key names, so they must be spelled exactly as in
    // Qt, such as "MinimumExpanding".
    const QMetaEnum e = QMetaEnum::fromType<QSizePolicy::Policy>();
    QSizePolicy p(QSizePolicy::Policy(e.keyToValue(parts[0].toLatin1().constData())),
                  QSizePolicy::Policy(e.keyToValue(parts[1].toLatin1().constData())));
    // For example, "Fixed Fixed 100 30" gives a horizontal stretch of 100 and a vertical one of
    // 30.
    p.setHorizontalStretch(parts[2].toInt());
    p.setVerticalStretch(parts[3].toInt());
    return p;
}

// A freshly made widget of the class, for the class's own default policy.
std::unique_ptr<QWidget> freshWidget(const QString& cls) {
    // The class name is matched as a whole string, so a label does not count as a QFrame although
    // it derives from it.
    if (cls == "QLabel"_L1)
        return std::make_unique<QLabel>();
    if (cls == "QComboBox"_L1)
        return std::make_unique<QComboBox>();
    if (cls == "QPushButton"_L1)
        return std::make_unique<QPushButton>();
    if (cls == "QCheckBox"_L1)
        return std::make_unique<QCheckBox>();
    if (cls == "QTextEdit"_L1)
        return std::make_unique<QTextEdit>();
    if (cls == "QLineEdit"_L1)
        return std::make_unique<QLineEdit>();
    if (cls == "QFrame"_L1)
        return std::make_unique<QFrame>();
    // A splitter's default policy depends on its direction. The row that asks for the default is
    // the inner splitter, which is vertical, so the fresh one has to be vertical too.
    if (cls == "QSplitter"_L1)
        return std::make_unique<QSplitter>(Qt::Vertical);
    if (cls == "QTabWidget"_L1)
        return std::make_unique<QTabWidget>();
    if (cls == "QMenuBar"_L1)
        return std::make_unique<QMenuBar>();
    if (cls == "QMenu"_L1)
        return std::make_unique<QMenu>();
    if (cls == "QToolBar"_L1)
        return std::make_unique<QToolBar>();
    if (cls == "QStatusBar"_L1)
        return std::make_unique<QStatusBar>();
    // Plain containers end up here, and so does the main window, whose row names its policy and
    // needs the fresh widget just for the height-for-width flag.
    return std::make_unique<QWidget>();
}

// Turns a menu entry into text for comparison with the expected list. A separator becomes "-", and
// a submenu goes by the name of its menu, since its action is made by the menu and not by the
// form.
QString entryName(QAction* a) {
    if (a->isSeparator())
        return u"-"_s;
    if (QMenu* m = a->menu<QMenu*>())
        return m->objectName();
    return a->objectName();
}

// A main window built from the form, for the tests that show it.
struct Form {
    // The window owns all the widgets, while ui holds plain pointers to them. Those pointers are
    // good for as long as this object lives.
    QMainWindow window;
    Ui_MainWindow ui{};
    Form() { ui.setupUi(&window); }
    // Geometry is worth reading once the window is on screen and its layouts have run. The result
    // is false when the window does not appear in time, so callers wrap it in QVERIFY.
    bool show() {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

}  // namespace

// A window with slots named after the pattern on_object_signal. setupUi connects such slots by
// name through the meta object, so the class needs Q_OBJECT, and the counters show how often each
// was called.
class ProbeWindow : public QMainWindow {
    Q_OBJECT
public:
    int fits = 0;
    int opens = 0;
public Q_SLOTS:
    void on_fitButton_clicked() { ++fits; }
    void on_actionOpen_triggered() { ++opens; }
};

// Qt Test runs the private slots in the order of their declaration, after initTestCase and before
// cleanupTestCase. Since most of them share window_, a slot further down sees whatever an earlier
// one left behind.
class MainWindowFormTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void widgets_data();
    void widgets();
    void actions_data();
    void actions();
    void texts_data();
    void texts();
    void combos_data();
    void combos();
    void confidenceLevelsReadFromPredBox();
    void layouts_data();
    void layouts();
    void spacers_data();
    void spacers();
    void frames_data();
    void frames();
    void menus_data();
    void menus();
    void everyActionInOneMenuButTest();
    void buttons_data();
    void buttons();
    void editors_data();
    void editors();
    void tabPages();
    void splitters();
    void centralGridAndBars();
    void formulaBoxHoldsEmptyTahomaDocument();
    void noHelpTextsShortcutsOrMnemonics();
    void windowKeepsAGivenObjectName();
    void menuBarSpansTheInitialWidth();
    void nothingConnectedToTheWindow();
    void slotsConnectByNameAfterTheTree();

    void geometry_data();
    void geometry();
    void extraSpaceGoesToSpacersAndTabs();
    void narrowWindowSqueezesOnlyWideSpacers();
    void canvasLayoutsFillTheirPanels();

private:
    // Owns the tree that ui_ points into; once it is reset, the pointers in ui_ must not be used.
    std::unique_ptr<QMainWindow> window_;
    Ui_MainWindow ui_{};
    // Spacers are not QObjects and carry no name, so their names are kept here by address for
    // itemName.
    std::map<const QLayoutItem*, QString> spacerNames_;

    QString itemName(QLayoutItem* item) const;
};

void MainWindowFormTest::initTestCase() {
    // The existing application font is copied and just its size changed, so the family stays that
    // of the platform and a Tahoma found later must come from the form.
    QFont app = QApplication::font();
    app.setPointSize(kAppPointSize);
    QApplication::setFont(app);

    window_ = std::make_unique<QMainWindow>();
    // The window has no name at this point, so setupUi calls it "MainWindow", the parent name the
    // tables expect.
    ui_.setupUi(window_.get());
    spacerNames_ = {
        {ui_.horizontalSpacer, u"horizontalSpacer"_s},     {ui_.horizontalSpacer_2, u"horizontalSpacer_2"_s},
        {ui_.horizontalSpacer_3, u"horizontalSpacer_3"_s}, {ui_.horizontalSpacer_4, u"horizontalSpacer_4"_s},
        {ui_.horizontalSpacer_5, u"horizontalSpacer_5"_s}, {ui_.horizontalSpacer_6, u"horizontalSpacer_6"_s}};
}

// Deletes the widgets while the application object still exists.
void MainWindowFormTest::cleanupTestCase() {
    window_.reset();
}

// Names a layout item by trying the widget, then the nested layout, then the spacer table. An item
// found in none of them becomes "?", which shows up as a mismatch in the member list instead of
// being skipped.
QString MainWindowFormTest::itemName(QLayoutItem* item) const {
    if (QWidget* w = item->widget())
        return w->objectName();
    if (QLayout* l = item->layout())
        return l->objectName();
    const auto it = spacerNames_.find(item);
    return it != spacerNames_.end() ? it->second : u"?"_s;
}

// ---------------------------------------------------------------- widgets

void MainWindowFormTest::widgets_data() {
    // The columns are matched by position and type, so their order here must be that of the values
    // streamed in add.
    QTest::addColumn<QObject*>("object");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QSize>("minSize");  // invalid: not checked
    QTest::addColumn<QSize>("maxSize");
    QTest::addColumn<QString>("policy");
    // With inherit, no font is set on the widget itself. With font1 it is Tahoma at 10 points, and
    // with font it is Tahoma without a size, which then shows the application's 13.
    QTest::addColumn<QString>("font");  // inherit | font | font1

    // QSize(0, 0) is a valid size and gets checked, meaning no minimum. QSize() is -1 by -1 and
    // invalid, which makes widgets() skip the sizes of the bars and menus.
    const QSize none(0, 0);
    const QSize unlimited(kMax, kMax);
    const QString def = u"default"_s;
    const QString fixed = u"Fixed Fixed 0 0"_s;
    const QString preferred = u"Preferred Preferred 0 0"_s;
    auto add = [&](QWidget* w, const char* cls, const char* parent, QSize mn, QSize mx, const QString& policy,
                   const char* font) {
        // The tag is the object's name, and widgets() later searches the tree for it.
        QTest::newRow(qPrintable(w->objectName()))
            << static_cast<QObject*>(w) << QString::fromLatin1(cls) << QString::fromLatin1(parent) << mn << mx
            << policy << QString::fromLatin1(font);
    };
    const Ui_MainWindow& u = ui_;
    add(window_.get(), "QMainWindow", "", none, unlimited, preferred, "font");
    add(u.centralWidget, "QWidget", "MainWindow", none, unlimited, def, "inherit");
    // Minimum and maximum height are both 120, which pins the ribbon strip; the geometry tests
    // count on it.
    add(u.frame, "QFrame", "centralWidget", QSize(0, 120), QSize(kMax, 120), def, "inherit");
    // algorithm group
    add(u.label_2, "QLabel", "frame", QSize(120, 25), QSize(250, 25), def, "font1");
    add(u.fitType, "QComboBox", "frame", QSize(155, 25), QSize(155, 25), def, "font1");
    add(u.trialButton, "QPushButton", "frame", QSize(150, 25), QSize(150, 25), def, "font1");
    add(u.fitButton, "QPushButton", "frame", QSize(155, 25), QSize(155, 25), fixed, "font1");
    // function family group
    add(u.label_3, "QLabel", "frame", QSize(120, 25), QSize(200, 25), def, "font1");
    add(u.fnChoose, "QComboBox", "frame", QSize(170, 25), QSize(170, 25), u"Fixed Fixed 100 30"_s, "font1");
    add(u.label_4, "QLabel", "frame", QSize(0, 25), QSize(kMax, 25), def, "font1");
    add(u.PreChoose, "QComboBox", "frame", QSize(170, 25), QSize(170, 25), u"Fixed Fixed 100 30"_s, "font1");
    // custom formula group
    add(u.customchk, "QCheckBox", "frame", QSize(190, 25), QSize(190, 25), u"Fixed Fixed 0 20"_s, "font1");
    add(u.label, "QLabel", "frame", none, unlimited, def, "font");
    add(u.fnBox, "QTextEdit", "frame", QSize(160, 40), QSize(160, 40), def, "font1");
    add(u.fitOptions, "QPushButton", "frame", QSize(155, 25), QSize(155, 25), def, "font1");
    // weighting group
    add(u.sigmaBox, "QComboBox", "frame", QSize(130, 25), QSize(130, 25), def, "font1");
    add(u.yweightck, "QCheckBox", "frame", QSize(0, 25), QSize(kMax, 25), def, "font1");
    add(u.compck, "QCheckBox", "frame", none, unlimited, def, "font1");
    add(u.errorck, "QCheckBox", "frame", none, unlimited, def, "font1");
    // band options group
    add(u.predBox, "QComboBox", "frame", QSize(130, 25), QSize(130, 25), fixed, "font1");
    add(u.predck, "QCheckBox", "frame", QSize(120, 25), QSize(125, 25), def, "font1");
    add(u.funck, "QCheckBox", "frame", QSize(120, 25), QSize(125, 25), def, "font1");
    add(u.xweightck, "QCheckBox", "frame", none, unlimited, def, "font1");
    // fit-range group: the boxes keep a maximum below their minimum
    add(u.limck, "QCheckBox", "frame", none, unlimited, def, "font1");
    add(u.xminBox, "QLineEdit", "frame", QSize(80, 25), QSize(70, 25), fixed, "font1");
    add(u.label_5, "QLabel", "frame", none, unlimited, def, "font1");
    add(u.xmaxBox, "QLineEdit", "frame", QSize(80, 25), QSize(70, 25), fixed, "font1");
    add(u.label_6, "QLabel", "frame", none, unlimited, def, "font1");
    add(u.resetButton, "QPushButton", "frame", QSize(110, 25), QSize(110, 25), def, "font1");
    // ribbon rules
    for (QFrame* rule :
         {u.line_3, u.line_4, u.line_5, u.line_6, u.line_7, u.line_8, u.line_9, u.line_10, u.line_11})
        add(rule, "QFrame", "frame", none, QSize(3, 100), fixed, "inherit");
    // graph area
    add(u.line, "QFrame", "centralWidget", QSize(900, 3), QSize(4000, 3), u"MinimumExpanding Fixed 0 0"_s,
        "inherit");
    add(u.splitter_2, "QSplitter", "centralWidget", none, unlimited, preferred, "inherit");
    add(u.splitter, "QSplitter", "splitter_2", none, unlimited, def, "inherit");
    add(u.main_frame, "QFrame", "splitter", none, unlimited, preferred, "inherit");
    add(u.res_frame, "QFrame", "splitter", none, unlimited, preferred, "inherit");
    // side column
    add(u.layoutWidget, "QWidget", "splitter_2", none, unlimited, def, "inherit");
    add(u.xerrButton, "QPushButton", "layoutWidget", none, unlimited, fixed, "inherit");
    add(u.lineSelector, "QComboBox", "layoutWidget", none, unlimited, fixed, "inherit");
    add(u.tabWidget, "QTabWidget", "layoutWidget", none, unlimited, def, "inherit");
    add(u.textEdit, "QTextEdit", "Tab_1", none, unlimited, preferred, "inherit");
    add(u.textEdit_3, "QTextEdit", "tab_2", none, unlimited, preferred, "inherit");
    add(u.residsButton, "QPushButton", "layoutWidget", none, unlimited, fixed, "inherit");
    add(u.histButton, "QPushButton", "layoutWidget", none, unlimited, fixed, "inherit");
    add(u.textEdit_2, "QTextEdit", "layoutWidget", QSize(0, 120), QSize(kMax, 120), u"Preferred Fixed 0 0"_s,
        "inherit");
    // bars and menus
    add(u.menuBar, "QMenuBar", "MainWindow", QSize(), QSize(), def, "inherit");
    add(u.menuFile, "QMenu", "menuBar", QSize(), QSize(), def, "font1");
    add(u.menuSave, "QMenu", "menuFile", QSize(), QSize(), def, "font1");
    add(u.menuEdit, "QMenu", "menuBar", QSize(), QSize(), def, "inherit");
    add(u.mainToolBar, "QToolBar", "MainWindow", QSize(), QSize(), def, "inherit");
    add(u.statusBar, "QStatusBar", "MainWindow", QSize(), QSize(), def, "inherit");
}

void MainWindowFormTest::widgets() {
    QFETCH(QObject*, object);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QSize, minSize);
    QFETCH(QSize, maxSize);
    QFETCH(QString, policy);
    QFETCH(QString, font);

    // The column holds QObject pointers, so the widget has to be recovered by a cast before its
    // properties can be read.
    auto* w = qobject_cast<QWidget*>(object);
    QVERIFY(w);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(w->objectName(), name);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(nameOf(w->parent()), parent);
    if (w != window_.get()) {
        // The name must be found exactly once at any depth. The window is left out because
        // findChildren looks at descendants and not at the object it is called on.
        const QList<QObject*> found = window_->findChildren<QObject*>(name);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.front(), object);
    }

    if (minSize.isValid()) {
        QCOMPARE(w->minimumSize(), minSize);
        QCOMPARE(w->maximumSize(), maxSize);
    }

    // Made even when the row names a policy, because the height-for-width flag below is compared
    // with the class's own.
    const std::unique_ptr<QWidget> fresh = freshWidget(cls);
    const QSizePolicy expected = policy == "default"_L1 ? fresh->sizePolicy() : parsePolicy(policy);
    const QSizePolicy got = w->sizePolicy();
    // The parts are compared one by one. parsePolicy fills in just these four, and comparing whole
    // policies would also take in the control type, which it leaves at its default.
    QCOMPARE(got.horizontalPolicy(), expected.horizontalPolicy());
    QCOMPARE(got.verticalPolicy(), expected.verticalPolicy());
    QCOMPARE(got.horizontalStretch(), expected.horizontalStretch());
    QCOMPARE(got.verticalStretch(), expected.verticalStretch());
    // A shared policy value never hands one widget's height-for-width flag to another.
    QCOMPARE(got.hasHeightForWidth(), fresh->sizePolicy().hasHeightForWidth());

    if (font == "inherit"_L1) {
        // The attribute tells whether a font was set on this very widget, which the font's values
        // alone cannot show.
        QVERIFY(!w->testAttribute(Qt::WA_SetFont));
        // Popup menus count as windows and do not take their parent's font, so the inherited
        // family is checked for the other widgets alone.
        if (!w->isWindow())
            QCOMPARE(w->font().families(), QStringList{u"Tahoma"_s});
    } else {
        QVERIFY(w->testAttribute(Qt::WA_SetFont));
        QCOMPARE(w->font().families(), QStringList{u"Tahoma"_s});
        // A font without a size of its own falls back to the application's 13 points, so 13 here
        // means that the form set a family and no size.
        QCOMPARE(w->font().pointSize(), font == "font1"_L1 ? 10 : kAppPointSize);
    }
}

// ---------------------------------------------------------------- actions

void MainWindowFormTest::actions_data() {
    QTest::addColumn<QAction*>("action");
    QTest::addColumn<bool>("font1");
    QTest::addColumn<QString>("text");
    const Ui_MainWindow& u = ui_;
    // A local table keeps a row to one line; the loop below turns it into test rows tagged with
    // the actions' names.
    const struct {
        QAction* a;
        bool font1;
        const char* text;
    } rows[] = {{u.actionOpen, true, "Load Data"},
                {u.actionQuit, true, "Quit"},
                {u.actionSave_Fit_Data, true, "Save Fit Data"},
                {u.actionSave_Residuals, true, "Save Residuals"},
                {u.actionEdit_Data, true, "Edit Data"},
                {u.actionClear_Form, true, "Clear Form"},
                {u.actionAbout_Pravix, true, "About Pravix"},
                {u.actionSave_Project, true, "Save Project"},
                {u.actionSave_Project_As, true, "Save Project As"},
                {u.actionImport_Data, true, "Import New Data"},
                {u.actionSettings, true, "Settings"},
                {u.actionBlank_Data_Form, true, "Blank Data Form"},
                {u.actiontest, false, "test"},
                {u.actionSave_Fit_Info, true, "Save Fit Info"},
                {u.actionPrint, false, "Print"},
                {u.actionSave_Integral_Data, false, "Save Integral Data"},
                {u.actionSave_Derivative_Data, false, "Save Derivative Data"},
                {u.actionGraph_Layout, false, "Label Editor"},
                {u.actionNew, false, "New"},
                {u.actionOpen_Project, false, "Open Project"},
                {u.actionClear_Line_2, true, "Clear Line 2"}};
    for (const auto& r : rows)
        QTest::newRow(qPrintable(r.a->objectName())) << r.a << r.font1 << QString::fromLatin1(r.text);
}

void MainWindowFormTest::actions() {
    QFETCH(QAction*, action);
    QFETCH(bool, font1);
    QFETCH(QString, text);
    QCOMPARE(action->objectName(), QString::fromLatin1(QTest::currentDataTag()));
    // The actions belong to the window and not to the menus that show them.
    // everyActionInOneMenuButTest relies on this when it counts the window's direct children.
    QCOMPARE(action->parent(), window_.get());
    QCOMPARE(window_->findChild<QAction*>(action->objectName()), action);
    QCOMPARE(action->text(), text);
    if (font1) {
        QCOMPARE(action->font().families(), QStringList{u"Tahoma"_s});
        QCOMPARE(action->font().pointSize(), 10);
    } else {
        // A resolve mask of zero means that no property of the font was ever set, a stricter test
        // than comparing family and size.
        QCOMPARE(action->font().resolveMask(), 0u);
    }
    // None of the actions is a toggle, and all start out enabled, visible and without an icon.
    QVERIFY(!action->isCheckable());
    QVERIFY(action->isEnabled());
    QVERIFY(action->isVisible());
    QVERIFY(action->icon().isNull());
}

// ---------------------------------------------------------------- texts

void MainWindowFormTest::texts_data() {
    // One list of strings serves all classes: combo boxes and tab widgets give all their entries
    // in order, the others a single text.
    QTest::addColumn<QObject*>("object");
    QTest::addColumn<QStringList>("texts");
    auto add = [](QObject* o, const QStringList& texts) {
        QTest::newRow(qPrintable(o->objectName())) << o << texts;
    };
    const Ui_MainWindow& u = ui_;
    add(window_.get(), {u"MainWindow"_s});
    add(u.menuFile, {u"File"_s});
    add(u.menuSave, {u"Export"_s});
    add(u.menuEdit, {u"Edit"_s});
    add(u.label_2, {u"Select Fitting Algorithm"_s});
    add(u.fitType, {u"Levenberg-Marquardt"_s, u"Trust Region-Bounds"_s, u"Orthogonal Distance"_s});
    add(u.trialButton, {u"Function Mode"_s});
    add(u.fitButton, {u"Run Fit"_s});
    add(u.label_3, {u"Select Function Type"_s});
    add(u.fnChoose, {u"Polynomial"_s, u"Linear"_s, u"Trigonometric"_s, u"Exponential"_s, u"Power"_s,
                     u"Peak Types"_s, u"Spline Interpolation"_s});
    add(u.label_4, {u"Select Preset Function"_s});
    // An empty list means a combo box without entries. That differs from the list with one empty
    // string used for the editors, which do have a text that happens to be empty.
    add(u.PreChoose, {});
    add(u.customchk, {u"Apply Custom Function"_s});
    add(u.label, {u"y ="_s});
    add(u.fnBox, {QString()});
    add(u.fitOptions, {u"Fitting Cofficients"_s});
    add(u.sigmaBox, {u"Relative Weights"_s, u"Absolute Weights"_s});
    add(u.yweightck, {u"Apply Weights (Y)"_s});
    add(u.compck, {u"Show Unweighted"_s});
    add(u.errorck, {u"Show Error Bars"_s});
    add(u.predBox, {u"99% Confidence"_s, u"95% Confidence"_s, u"90% Confidence"_s, u"68% Confidence"_s});
    add(u.predck, {u"Prediction Bounds"_s});
    add(u.funck, {u"Functional Bounds"_s});
    add(u.xweightck, {u"Apply Weights (X)"_s});
    add(u.limck, {u"Show Limits"_s});
    add(u.xminBox, {u"0"_s});
    add(u.label_5, {u" x min"_s});
    add(u.xmaxBox, {u"0"_s});
    add(u.label_6, {u" x max"_s});
    add(u.resetButton, {u"Reset Limits"_s});
    add(u.xerrButton, {u"Enable X Errors"_s});
    add(u.lineSelector, {u"Line 1"_s, u"Line 2"_s, u"Both"_s});
    add(u.tabWidget, {u"Line 1"_s, u"Line 2"_s});
    add(u.residsButton, {u"Hide Residuals"_s});
    add(u.histButton, {u"Show Histogram"_s});
    add(u.textEdit, {QString()});
    add(u.textEdit_3, {QString()});
    add(u.textEdit_2, {QString()});
}

// Reads back the visible text by the first class that matches. The button branch covers push
// buttons and check boxes alike. An object of an unlisted class would leave the list empty and
// fail against a row that expects text.
void MainWindowFormTest::texts() {
    QFETCH(QObject*, object);
    QFETCH(QStringList, texts);
    QStringList got;
    if (auto* c = qobject_cast<QComboBox*>(object)) {
        for (int i = 0; i < c->count(); ++i)
            got << c->itemText(i);
    } else if (auto* t = qobject_cast<QTabWidget*>(object)) {
        for (int i = 0; i < t->count(); ++i)
            got << t->tabText(i);
    } else if (auto* m = qobject_cast<QMenu*>(object)) {
        got << m->title();
    } else if (auto* b = qobject_cast<QAbstractButton*>(object)) {
        got << b->text();
    } else if (auto* l = qobject_cast<QLabel*>(object)) {
        got << l->text();
    } else if (auto* e = qobject_cast<QLineEdit*>(object)) {
        got << e->text();
    } else if (auto* te = qobject_cast<QTextEdit*>(object)) {
        got << te->toPlainText();
    } else if (auto* mw = qobject_cast<QMainWindow*>(object)) {
        got << mw->windowTitle();
    }
    QCOMPARE(got, texts);
}

void MainWindowFormTest::combos_data() {
    QTest::addColumn<QComboBox*>("combo");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    const Ui_MainWindow& u = ui_;
    QTest::newRow("fitType") << u.fitType << 3 << 0;
    QTest::newRow("fnChoose") << u.fnChoose << 7 << 0;
    // Qt reports index -1 for a combo box without entries; one that gets entries moves to index 0
    // by itself.
    QTest::newRow("PreChoose") << u.PreChoose << 0 << -1;
    QTest::newRow("sigmaBox") << u.sigmaBox << 2 << 0;
    QTest::newRow("predBox") << u.predBox << 4 << 0;
    QTest::newRow("lineSelector") << u.lineSelector << 3 << 0;
}

void MainWindowFormTest::combos() {
    QFETCH(QComboBox*, combo);
    QFETCH(int, count);
    QFETCH(int, current);
    // Compared first, since the loop at the end uses this count to fetch items and would otherwise
    // meet a null one.
    QCOMPARE(combo->count(), count);
    QCOMPARE(combo->currentIndex(), current);
    if (current < 0)
        QVERIFY(combo->currentText().isEmpty());
    QVERIFY(!combo->isEditable());
    // A combo box comes with a standard item model of its own. The cast is needed to reach the
    // items, because the box itself does not tell whether an entry is enabled.
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    QVERIFY(model);
    for (int i = 0; i < count; ++i)
        QVERIFY(model->item(i)->isEnabled());
}

void MainWindowFormTest::confidenceLevelsReadFromPredBox() {
    // The fit engine reads the number before the first "%" of the current text.
    const double levels[] = {0.99, 0.95, 0.90, 0.68};
    QCOMPARE(ui_.predBox->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const QString text = ui_.predBox->itemText(i);
        // The position has to be above zero: -1 means there is no percent sign, and 0 would leave
        // no digits in front of it.
        const qsizetype percent = text.indexOf(u'%');
        QVERIFY(percent > 0);
        // For "99% Confidence" the sign is at position 2, so "99" is parsed and 99 / 100 is
        // compared with 0.99.
        const std::optional<double> value = pravix::num::parse_double(text.left(percent).toStdString());
        QVERIFY(value);
        QCOMPARE(*value / 100.0, levels[i]);
    }
}

// ---------------------------------------------------------------- layouts

void MainWindowFormTest::layouts_data() {
    QTest::addColumn<QLayout*>("layout");
    QTest::addColumn<QString>("cls");
    // For the outermost layout of a widget this is the widget's name; for a nested one it is the
    // name of the layout around it.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("constraint");
    QTest::addColumn<QStringList>("members");

    // Expected margins as read back from the finished form: none for nested rows and columns, 11
    // for the outer grids and 2 for the two graph panels.
    const QMargins zero(0, 0, 0, 0);
    const QMargins eleven(11, 11, 11, 11);
    const QMargins two(2, 2, 2, 2);
    const int dflt = QLayout::SetDefaultConstraint;
    const int fixedSize = QLayout::SetFixedSize;
    auto add = [](QLayout* l, const char* cls, const char* parent, int spacing, QMargins m, int constraint,
                  const QStringList& members) {
        QTest::newRow(qPrintable(l->objectName()))
            << l << QString::fromLatin1(cls) << QString::fromLatin1(parent) << spacing << m << constraint
            << members;
    };
    const Ui_MainWindow& u = ui_;
    add(u.gridLayout, "QGridLayout", "centralWidget", 6, eleven, dflt,
        {u"frame"_s, u"line"_s, u"splitter_2"_s});
    // The six control groups stand in this order. The first gap is a spacer, a rule and a spacer;
    // the other four gaps are a rule, a spacer and a rule. The geometry tests build on this: the
    // spacers of the first gap are fixed, while those of the other four take up the slack.
    add(u.horizontalLayout, "QHBoxLayout", "frame", 6, zero, dflt,
        {u"verticalLayout_3"_s,
         u"horizontalSpacer"_s,
         u"line_3"_s,
         u"horizontalSpacer_6"_s,
         u"verticalLayout_6"_s,
         u"line_4"_s,
         u"horizontalSpacer_4"_s,
         u"line_5"_s,
         u"verticalLayout_2"_s,
         u"line_6"_s,
         u"horizontalSpacer_3"_s,
         u"line_7"_s,
         u"verticalLayout_4"_s,
         u"line_8"_s,
         u"horizontalSpacer_5"_s,
         u"line_9"_s,
         u"verticalLayout"_s,
         u"line_10"_s,
         u"horizontalSpacer_2"_s,
         u"line_11"_s,
         u"verticalLayout_5"_s});
    add(u.verticalLayout_3, "QVBoxLayout", "horizontalLayout", 6, zero, fixedSize,
        {u"label_2"_s, u"fitType"_s, u"trialButton"_s, u"fitButton"_s});
    add(u.verticalLayout_6, "QVBoxLayout", "horizontalLayout", 6, zero, dflt,
        {u"label_3"_s, u"fnChoose"_s, u"label_4"_s, u"PreChoose"_s});
    add(u.verticalLayout_2, "QVBoxLayout", "horizontalLayout", 6, zero, fixedSize,
        {u"customchk"_s, u"horizontalLayout_6"_s, u"fitOptions"_s});
    // Top and bottom margins are left unset (-1), which a nested layout reads as 0.
    add(u.horizontalLayout_6, "QHBoxLayout", "verticalLayout_2", 0, QMargins(10, 0, 10, 0),
        QLayout::SetNoConstraint, {u"label"_s, u"fnBox"_s});
    // This column and verticalLayout use a spacing of 4 instead of 6.
    add(u.verticalLayout_4, "QVBoxLayout", "horizontalLayout", 4, zero, dflt,
        {u"sigmaBox"_s, u"yweightck"_s, u"compck"_s, u"errorck"_s});
    add(u.verticalLayout, "QVBoxLayout", "horizontalLayout", 4, zero, dflt,
        {u"predBox"_s, u"predck"_s, u"funck"_s, u"xweightck"_s});
    add(u.verticalLayout_5, "QVBoxLayout", "horizontalLayout", 6, zero, dflt,
        {u"limck"_s, u"horizontalLayout_4"_s, u"horizontalLayout_5"_s, u"resetButton"_s});
    add(u.horizontalLayout_4, "QHBoxLayout", "verticalLayout_5", 6, zero, dflt, {u"xminBox"_s, u"label_5"_s});
    add(u.horizontalLayout_5, "QHBoxLayout", "verticalLayout_5", 6, zero, dflt, {u"xmaxBox"_s, u"label_6"_s});
    add(u.horizontalLayout_2, "QHBoxLayout", "main_frame", 6, two, dflt, {u"mplvl"_s});
    // mplvl has no spacing of its own and takes that of its parent layout.
    add(u.mplvl, "QVBoxLayout", "horizontalLayout_2", 6, zero, fixedSize, {});
    add(u.horizontalLayout_3, "QHBoxLayout", "res_frame", 6, two, dflt, {u"mplvl2"_s});
    // Both graph layouts start out empty. canvasLayoutsFillTheirPanels adds widgets to them in a
    // form of its own.
    add(u.mplvl2, "QVBoxLayout", "horizontalLayout_3", 6, zero, fixedSize, {});
    add(u.verticalLayout_8, "QVBoxLayout", "layoutWidget", 6, zero, dflt,
        {u"horizontalLayout_9"_s, u"tabWidget"_s, u"horizontalLayout_7"_s, u"textEdit_2"_s});
    add(u.horizontalLayout_9, "QHBoxLayout", "verticalLayout_8", 6, zero, dflt,
        {u"xerrButton"_s, u"lineSelector"_s});
    add(u.gridLayout_2, "QGridLayout", "Tab_1", 6, eleven, dflt, {u"textEdit"_s});
    add(u.gridLayout_3, "QGridLayout", "tab_2", 6, eleven, dflt, {u"textEdit_3"_s});
    add(u.horizontalLayout_7, "QHBoxLayout", "verticalLayout_8", 6, zero, dflt,
        {u"residsButton"_s, u"histButton"_s});
}

void MainWindowFormTest::layouts() {
    QFETCH(QLayout*, layout);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(int, spacing);
    QFETCH(QMargins, margins);
    QFETCH(int, constraint);
    QFETCH(QStringList, members);

    QCOMPARE(layout->objectName(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(QString::fromLatin1(layout->metaObject()->className()), cls);
    QCOMPARE(nameOf(layout->parent()), parent);
    // Just the outermost layouts are installed on a widget, so this check passes over layouts
    // whose parent is another layout.
    if (auto* owner = qobject_cast<QWidget*>(layout->parent()))
        QCOMPARE(owner->layout(), layout);
    QCOMPARE(layout->spacing(), spacing);
    QCOMPARE(layout->contentsMargins(), margins);
    QCOMPARE(int(layout->sizeConstraint()), constraint);

    // The two controls that are placed off the default; any item not listed here must have no
    // alignment, and so fill its cell.
    const std::map<QString, Qt::Alignment> aligned = {{u"trialButton"_s, Qt::AlignHCenter},
                                                      {u"fitOptions"_s, Qt::AlignHCenter | Qt::AlignVCenter}};
    QStringList got;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        const QString name = itemName(item);
        got << name;
        const auto it = aligned.find(name);
        QCOMPARE(item->alignment(), it != aligned.end() ? it->second : Qt::Alignment());
        // Stretch factors per item exist in box layouts and not in the grids. They are all zero,
        // so spare room is shared out by the size policies alone.
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            QCOMPARE(box->stretch(i), 0);
    }
    // The order counts too, since it decides where each item appears.
    QCOMPARE(got, members);
}

void MainWindowFormTest::spacers_data() {
    QTest::addColumn<QSpacerItem*>("spacer");
    QTest::addColumn<QSize>("hint");
    QTest::addColumn<int>("horizontal");
    const Ui_MainWindow& u = ui_;
    // The first two spacers are a fixed 5 px wide. The other four ask for 13 px but may grow, or
    // shrink to nothing, as the resize tests show.
    QTest::newRow("horizontalSpacer") << u.horizontalSpacer << QSize(5, 20) << int(QSizePolicy::Fixed);
    QTest::newRow("horizontalSpacer_6") << u.horizontalSpacer_6 << QSize(5, 20) << int(QSizePolicy::Fixed);
    QTest::newRow("horizontalSpacer_4")
        << u.horizontalSpacer_4 << QSize(13, 160) << int(QSizePolicy::Expanding);
    QTest::newRow("horizontalSpacer_3")
        << u.horizontalSpacer_3 << QSize(13, 160) << int(QSizePolicy::Expanding);
    QTest::newRow("horizontalSpacer_5")
        << u.horizontalSpacer_5 << QSize(13, 160) << int(QSizePolicy::Expanding);
    QTest::newRow("horizontalSpacer_2")
        << u.horizontalSpacer_2 << QSize(13, 160) << int(QSizePolicy::Expanding);
}

void MainWindowFormTest::spacers() {
    QFETCH(QSpacerItem*, spacer);
    QFETCH(QSize, hint);
    QFETCH(int, horizontal);
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), hint);
    QCOMPARE(int(spacer->sizePolicy().horizontalPolicy()), horizontal);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    // A negative index would mean that the spacer was created but never put into the ribbon row.
    QCOMPARE(ui_.horizontalLayout->indexOf(spacer) >= 0, true);
}

void MainWindowFormTest::frames_data() {
    QTest::addColumn<QFrame*>("frame");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("shadow");
    const Ui_MainWindow& u = ui_;
    QTest::newRow("frame") << u.frame << int(QFrame::NoFrame) << int(QFrame::Plain);
    QTest::newRow("line") << u.line << int(QFrame::HLine) << int(QFrame::Sunken);
    // The rules between the ribbon groups are all vertical lines; the one under the ribbon is the
    // single horizontal one.
    for (QFrame* rule :
         {u.line_3, u.line_4, u.line_5, u.line_6, u.line_7, u.line_8, u.line_9, u.line_10, u.line_11})
        QTest::newRow(qPrintable(rule->objectName())) << rule << int(QFrame::VLine) << int(QFrame::Sunken);
    QTest::newRow("main_frame") << u.main_frame << int(QFrame::Panel) << int(QFrame::Sunken);
    QTest::newRow("res_frame") << u.res_frame << int(QFrame::Panel) << int(QFrame::Sunken);
}

void MainWindowFormTest::frames() {
    QFETCH(QFrame*, frame);
    QFETCH(int, shape);
    QFETCH(int, shadow);
    QCOMPARE(int(frame->frameShape()), shape);
    QCOMPARE(int(frame->frameShadow()), shadow);
}

// ---------------------------------------------------------------- menus

void MainWindowFormTest::menus_data() {
    // The column is a plain widget pointer because the menu bar is not a QMenu; actions() is
    // available on any widget.
    QTest::addColumn<QWidget*>("menu");
    QTest::addColumn<QStringList>("entries");
    const Ui_MainWindow& u = ui_;
    QTest::newRow("menuBar") << static_cast<QWidget*>(u.menuBar) << QStringList{u"menuFile"_s, u"menuEdit"_s};
    // The list has two "-" in a row near its end. Both are real entries and have to be listed,
    // even though the menu draws them as one.
    QTest::newRow("menuFile") << static_cast<QWidget*>(u.menuFile)
                              << QStringList{u"actionNew"_s,
                                             u"actionOpen"_s,
                                             u"-"_s,
                                             u"actionOpen_Project"_s,
                                             u"actionSave_Project"_s,
                                             u"actionSave_Project_As"_s,
                                             u"-"_s,
                                             u"menuSave"_s,
                                             u"-"_s,
                                             u"actionPrint"_s,
                                             u"actionQuit"_s,
                                             u"-"_s,
                                             u"-"_s,
                                             u"actionAbout_Pravix"_s};
    QTest::newRow("menuSave") << static_cast<QWidget*>(u.menuSave)
                              << QStringList{u"actionSave_Fit_Data"_s, u"actionSave_Residuals"_s,
                                             u"actionSave_Fit_Info"_s, u"actionSave_Integral_Data"_s,
                                             u"actionSave_Derivative_Data"_s};
    QTest::newRow("menuEdit") << static_cast<QWidget*>(u.menuEdit)
                              << QStringList{u"actionEdit_Data"_s,
                                             u"-"_s,
                                             u"actionImport_Data"_s,
                                             u"actionBlank_Data_Form"_s,
                                             u"-"_s,
                                             u"actionClear_Form"_s,
                                             u"actionClear_Line_2"_s,
                                             u"-"_s,
                                             u"actionGraph_Layout"_s,
                                             u"-"_s,
                                             u"actionSettings"_s};
}

void MainWindowFormTest::menus() {
    QFETCH(QWidget*, menu);
    QFETCH(QStringList, entries);
    QStringList got;
    for (QAction* a : menu->actions())
        got << entryName(a);
    QCOMPARE(got, entries);
    // Two separators in a row show as one line.
    if (auto* m = qobject_cast<QMenu*>(menu))
        QVERIFY(m->separatorsCollapsible());
}

// Every action but actiontest must appear in exactly one menu. Those holders are the 8 entries of
// File, the 5 of Export and the 7 of Edit, which makes 20 of the 21 actions.
void MainWindowFormTest::everyActionInOneMenuButTest() {
    // Direct children only: separators and the actions that open submenus belong to their menus
    // and would otherwise be counted as well.
    const QList<QAction*> owned = window_->findChildren<QAction*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(owned.size(), 21);
    for (QAction* a : owned) {
        // Lists the widgets the action was added to, so an action shown in two menus, or in a menu
        // and the tool bar, would give more than one.
        const QList<QObject*> holders = a->associatedObjects();
        if (a == ui_.actiontest) {
            QVERIFY2(holders.isEmpty(), "actiontest must stand in no menu or bar");
            continue;
        }
        QCOMPARE(holders.size(), 1);
        QVERIFY2(qobject_cast<QMenu*>(holders.front()), qPrintable(a->objectName()));
    }
    // The bar exists but the form puts nothing on it.
    QVERIFY(ui_.mainToolBar->actions().isEmpty());
}

// ---------------------------------------------------------------- states

void MainWindowFormTest::buttons_data() {
    QTest::addColumn<QAbstractButton*>("button");
    QTest::addColumn<bool>("checkable");
    const Ui_MainWindow& u = ui_;
    const struct {
        QAbstractButton* b;
        bool checkable;
    } rows[] = {{u.trialButton, true}, {u.fitButton, false},   {u.fitOptions, false}, {u.resetButton, false},
                {u.xerrButton, true},  {u.residsButton, true}, {u.histButton, true},  {u.customchk, true},
                {u.yweightck, true},   {u.compck, true},       {u.errorck, true},     {u.predck, true},
                {u.funck, true},       {u.xweightck, true},    {u.limck, true}};
    for (const auto& r : rows)
        QTest::newRow(qPrintable(r.b->objectName())) << r.b << r.checkable;
}

void MainWindowFormTest::buttons() {
    QFETCH(QAbstractButton*, button);
    QFETCH(bool, checkable);
    QCOMPARE(button->isCheckable(), checkable);
    QVERIFY(!button->isChecked());
    QVERIFY(button->isEnabled());
    // The first click turns a toggle on and leaves a plain button unchecked, so one comparison
    // covers both kinds. The second click brings the toggle back, which the shared window needs.
    button->click();
    QCOMPARE(button->isChecked(), checkable);
    button->click();
    QVERIFY(!button->isChecked());
}

void MainWindowFormTest::editors_data() {
    QTest::addColumn<QWidget*>("editor");
    QTest::addColumn<bool>("readOnly");
    const Ui_MainWindow& u = ui_;
    QTest::newRow("fnBox") << static_cast<QWidget*>(u.fnBox) << true;
    QTest::newRow("textEdit") << static_cast<QWidget*>(u.textEdit) << true;
    QTest::newRow("textEdit_3") << static_cast<QWidget*>(u.textEdit_3) << true;
    QTest::newRow("textEdit_2") << static_cast<QWidget*>(u.textEdit_2) << true;
    QTest::newRow("xminBox") << static_cast<QWidget*>(u.xminBox) << false;
    QTest::newRow("xmaxBox") << static_cast<QWidget*>(u.xmaxBox) << false;
}

void MainWindowFormTest::editors() {
    QFETCH(QWidget*, editor);
    QFETCH(bool, readOnly);
    QVERIFY(editor->isEnabled());
    if (auto* te = qobject_cast<QTextEdit*>(editor)) {
        QCOMPARE(te->isReadOnly(), readOnly);
        const QString before = te->toPlainText();
        // The keys go straight to the widget, so an unchanged text shows that it refuses them
        // itself, not that it lacked the focus.
        QTest::keyClicks(te, u"abc"_s);
        QCOMPARE(te->toPlainText(), before);
        // Text put in by the program is shown all the same.
        te->setPlainText(u"shown"_s);
        QCOMPARE(te->toPlainText(), u"shown"_s);
        // Emptied again because the shared window lives on: formulaBoxHoldsEmptyTahomaDocument
        // runs later and expects an empty fnBox.
        te->clear();
    } else {
        auto* le = qobject_cast<QLineEdit*>(editor);
        QVERIFY(le);
        QCOMPARE(le->isReadOnly(), readOnly);
        // With no validator and no mask the range boxes accept any text, so code that reads them
        // has to expect letters or a lone minus sign.
        QVERIFY(le->validator() == nullptr);
        QVERIFY(le->inputMask().isEmpty());
        // This is the line edit's built-in limit, which means that the form sets none.
        QCOMPARE(le->maxLength(), 32767);
        QVERIFY(le->placeholderText().isEmpty());
        const QString before = le->text();
        // Moves the cursor to the end without selecting, so the key adds to the text instead of
        // replacing it: "0" becomes "05".
        le->end(false);
        QTest::keyClicks(le, u"5"_s);
        QCOMPARE(le->text(), before + u"5"_s);
        // Puts the old text back for the tests that follow.
        le->setText(before);
    }
}

void MainWindowFormTest::tabPages() {
    QTabWidget* tabs = ui_.tabWidget;
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->widget(0), ui_.Tab_1);
    QCOMPARE(tabs->widget(1), ui_.tab_2);
    QCOMPARE(tabs->indexOf(ui_.Tab_1), 0);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->currentWidget(), ui_.Tab_1);
    QCOMPARE(ui_.Tab_1->objectName(), u"Tab_1"_s);
    QCOMPARE(ui_.tab_2->objectName(), u"tab_2"_s);
    // The pages are taken over by the tab widget.
    QVERIFY(tabs->isAncestorOf(ui_.Tab_1));
    QVERIFY(tabs->isAncestorOf(ui_.tab_2));
    QCOMPARE(ui_.Tab_1->layout(), ui_.gridLayout_2);
    QCOMPARE(ui_.tab_2->layout(), ui_.gridLayout_3);
    // The form leaves the tab position to the main window.
    QCOMPARE(tabs->tabPosition(), QTabWidget::North);
}

// The graph area is split twice. The outer splitter has the graphs on the left and the side column
// on the right, and the inner one has the main graph above the residuals.
void MainWindowFormTest::splitters() {
    QSplitter* outer = ui_.splitter_2;
    QSplitter* inner = ui_.splitter;
    QCOMPARE(outer->orientation(), Qt::Horizontal);
    QCOMPARE(inner->orientation(), Qt::Vertical);
    for (QSplitter* s : {outer, inner}) {
        // Without opaque resizing the panes change size when the handle is let go, not during the
        // drag, so the graphs are not laid out again at every step.
        QVERIFY(!s->opaqueResize());
        QVERIFY(!s->childrenCollapsible());
        QCOMPARE(s->count(), 2);
    }
    // The casts give both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(outer->widget(0), static_cast<QWidget*>(inner));
    QCOMPARE(outer->widget(1), ui_.layoutWidget);
    QCOMPARE(inner->widget(0), static_cast<QWidget*>(ui_.main_frame));
    QCOMPARE(inner->widget(1), static_cast<QWidget*>(ui_.res_frame));
    QCOMPARE(ui_.main_frame->layout(), ui_.horizontalLayout_2);
    QCOMPARE(ui_.res_frame->layout(), ui_.horizontalLayout_3);
    QCOMPARE(ui_.mplvl->count(), 0);
    QCOMPARE(ui_.mplvl2->count(), 0);
}

void MainWindowFormTest::centralGridAndBars() {
    QCOMPARE(window_->centralWidget(), ui_.centralWidget);
    QCOMPARE(window_->menuBar(), ui_.menuBar);
    QCOMPARE(window_->statusBar(), ui_.statusBar);
    QCOMPARE(window_->toolBarArea(ui_.mainToolBar), Qt::TopToolBarArea);
    QVERIFY(ui_.statusBar->currentMessage().isEmpty());

    QGridLayout* grid = ui_.gridLayout;
    QCOMPARE(grid->count(), 3);
    QCOMPARE(grid->columnCount(), 1);
    QCOMPARE(grid->rowCount(), 3);
    // Listed from top to bottom, so the index in this array is also the expected grid row.
    const QWidget* cells[] = {ui_.frame, ui_.line, ui_.splitter_2};
    for (int i = 0; i < 3; ++i) {
        // Started at -1 so that a widget missing from the grid, for which nothing is written here,
        // fails the comparisons.
        int row = -1, col = -1, rowSpan = -1, colSpan = -1;
        grid->getItemPosition(grid->indexOf(cells[i]), &row, &col, &rowSpan, &colSpan);
        QCOMPARE(row, i);
        QCOMPARE(col, 0);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(colSpan, 1);
        QCOMPARE(grid->itemAtPosition(i, 0)->alignment(), Qt::Alignment());
    }
    QCOMPARE(ui_.customchk->iconSize(), QSize(50, 50));
    for (QLabel* l : {ui_.label_2, ui_.label_3, ui_.label_4})
        QCOMPARE(l->alignment(), Qt::AlignCenter);
    // Compared with a fresh label rather than a written-out value, to say that the form leaves
    // this one at the default.
    QCOMPARE(ui_.label->alignment(), QLabel().alignment());
    // The shared window is never shown or resized, so this is still the size that setupUi gave it.
    QCOMPARE(window_->size(), QSize(1225, 800));
}

void MainWindowFormTest::formulaBoxHoldsEmptyTahomaDocument() {
    QTextDocument* doc = ui_.fnBox->document();
    QVERIFY(doc->toPlainText().isEmpty());
    // An empty text document still holds one empty block, and that block carries the format
    // checked next.
    QCOMPARE(doc->blockCount(), 1);
    const QFont body = doc->begin().charFormat().font();
    // value(0) gives an empty string when no family is set, so that case fails the comparison
    // instead of reading past the list.
    QCOMPARE(body.families().value(0), u"Tahoma"_s);
    QCOMPARE(body.pointSize(), 10);
    QCOMPARE(body.weight(), QFont::Normal);
    QCOMPARE(body.style(), QFont::StyleNormal);
    QVERIFY(ui_.fnBox->acceptRichText());
}

void MainWindowFormTest::noHelpTextsShortcutsOrMnemonics() {
    // The search takes in all depths, including helper widgets that Qt adds itself, such as
    // viewports and tab bars.
    for (QWidget* w : window_->findChildren<QWidget*>()) {
        QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
        QVERIFY2(w->statusTip().isEmpty(), qPrintable(w->objectName()));
        QVERIFY2(w->whatsThis().isEmpty(), qPrintable(w->objectName()));
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // An ampersand in a button or menu text would be taken as a mnemonic: it would vanish
            // from the label and claim an Alt key.
            QVERIFY2(!b->text().contains(u'&'), qPrintable(b->objectName()));
            QVERIFY(b->shortcut().isEmpty());
        }
        if (auto* m = qobject_cast<QMenu*>(w))
            QVERIFY(!m->title().contains(u'&'));
    }
    for (QAction* a : window_->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(!a->text().contains(u'&'), qPrintable(a->objectName()));
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(a->statusTip().isEmpty());
        QVERIFY(a->whatsThis().isEmpty());
        QCOMPARE(a->toolTip(), a->text());  // derived from the text, never set
    }
}

void MainWindowFormTest::windowKeepsAGivenObjectName() {
    QMainWindow named;
    // The name must be set before setupUi, which gives the window its own name just when it finds
    // none.
    named.setObjectName(u"pravixMain"_s);
    Ui_MainWindow form{};
    form.setupUi(&named);
    QCOMPARE(named.objectName(), u"pravixMain"_s);
    // The counterpart: the shared window came without a name and was called MainWindow.
    QCOMPARE(ui_.centralWidget->parent()->objectName(), u"MainWindow"_s);
    QCOMPARE(named.findChild<QFrame*>(u"frame"_s), form.frame);
}

void MainWindowFormTest::menuBarSpansTheInitialWidth() {
    QMainWindow fresh;
    Ui_MainWindow form{};
    form.setupUi(&fresh);
    // The window is not shown, so the menu bar still has the rectangle written in the form; the
    // first layout pass would set its height from the style.
    QCOMPARE(form.menuBar->geometry(), QRect(0, 0, 1225, 33));
}

// The shared window is a plain QMainWindow without slots named after the form's objects, so
// connecting by name finds no match and no child should be wired to it.
void MainWindowFormTest::nothingConnectedToTheWindow() {
    // A wildcard disconnect reports whether anything was connected.
    for (QObject* o : window_->findChildren<QObject*>())
        QVERIFY2(!QObject::disconnect(o, nullptr, window_.get(), nullptr), qPrintable(o->objectName()));
}

// Name matching can work only once the named children exist, so setupUi has to do it after
// building the tree. One button and one action stand for both kinds of sender.
void MainWindowFormTest::slotsConnectByNameAfterTheTree() {
    ProbeWindow probe;
    Ui_MainWindow form{};
    form.setupUi(&probe);
    form.fitButton->click();
    form.actionOpen->trigger();
    QCOMPARE(probe.fits, 1);
    QCOMPARE(probe.opens, 1);
    // The wildcard disconnect used above does see such a connection.
    QVERIFY(QObject::disconnect(form.fitButton, nullptr, &probe, nullptr));
}

// ---------------------------------------------------------------- geometry

void MainWindowFormTest::geometry_data() {
    // The first size is the one the form asks for; the second shows that the fixed parts stay put
    // when there is room to spare.
    QTest::addColumn<QSize>("size");
    QTest::newRow("initial") << QSize(1225, 800);
    QTest::newRow("tall and wide") << QSize(1600, 1100);
}

void MainWindowFormTest::geometry() {
    QFETCH(QSize, size);
    Form form;
    QMainWindow& window = form.window;
    const Ui_MainWindow& u = form.ui;
    // Resized before it is shown, so the first layout already runs at the size under test.
    window.resize(size);
    QVERIFY(form.show());
    QCOMPARE(window.size(), size);

    // Central grid: ribbon, rule and splitter at 6 px inside 11 px margins.
    const QRect central = u.centralWidget->rect();
    // At a window width of 1225 the ribbon is 1225 - 22 = 1203 wide. The rule below it starts at
    // 11 + 120 + 6 = 137 and the splitter at 137 + 3 + 6 = 146. The splitter's height is what
    // remains after 157 px for margins, ribbon, rule and the two gaps.
    QCOMPARE(u.frame->geometry(), QRect(11, 11, central.width() - 22, 120));
    QCOMPARE(u.line->geometry(), QRect(11, 11 + 120 + 6, central.width() - 22, 3));
    QCOMPARE(u.splitter_2->geometry(),
             QRect(11, 11 + 120 + 6 + 3 + 6, central.width() - 22, central.height() - 22 - 120 - 3 - 12));

    // Fixed controls keep their sizes.
    const struct {
        QWidget* w;
        QSize size;
    } fixed[] = {{u.fitType, {155, 25}},  {u.fitButton, {155, 25}},  {u.trialButton, {150, 25}},
                 {u.fnChoose, {170, 25}}, {u.PreChoose, {170, 25}},  {u.customchk, {190, 25}},
                 {u.fnBox, {160, 40}},    {u.fitOptions, {155, 25}}, {u.sigmaBox, {130, 25}},
                 {u.predBox, {130, 25}},  {u.resetButton, {110, 25}}};
    for (const auto& f : fixed)
        QCOMPARE(f.w->size(), f.size);
    // The width of these controls depends on the font and the layout, so just the height is exact;
    // the checks that follow hold some widths to their limits.
    for (QWidget* w :
         std::initializer_list<QWidget*>{u.label_2, u.label_3, u.label_4, u.yweightck, u.predck, u.funck})
        QCOMPARE(w->height(), 25);
    QVERIFY(u.label_2->width() >= 120 && u.label_2->width() <= 250);
    QVERIFY(u.label_3->width() >= 120 && u.label_3->width() <= 200);
    for (QWidget* w : std::initializer_list<QWidget*>{u.predck, u.funck})
        QVERIFY(w->width() >= 120 && w->width() <= 125);
    for (QFrame* rule :
         {u.line_3, u.line_4, u.line_5, u.line_6, u.line_7, u.line_8, u.line_9, u.line_10, u.line_11}) {
        // Upper bounds only, because the rules have a maximum size and no minimum.
        QVERIFY(rule->width() <= 3);
        QVERIFY(rule->height() <= 100);
        QVERIFY(rule->isVisible());
    }
    QCOMPARE(u.horizontalSpacer->geometry().width(), 5);
    QCOMPARE(u.horizontalSpacer_6->geometry().width(), 5);

    // The two centred controls.
    QVERIFY(qAbs(u.trialButton->geometry().center().x() - u.verticalLayout_3->geometry().center().x()) <= 1);
    // One pixel is allowed for rounding. In a column of 190 px, a button of 155 px leaves 35 px,
    // which cannot be split evenly.
    QVERIFY(qAbs(u.fitOptions->geometry().center().x() - u.verticalLayout_2->geometry().center().x()) <= 1);
    // Caption and formula box touch, 10 px in from the row's ends.
    QCOMPARE(u.fnBox->x(), u.label->geometry().right() + 1);
    QCOMPARE(u.label->x(), u.horizontalLayout_6->geometry().x() + 10);
    // QRect::right() is the last pixel inside the rectangle. Both sides use it, so the margin of
    // 10 comes out without the + 1 needed where a right edge meets a left one.
    QCOMPARE(u.fnBox->geometry().right(), u.horizontalLayout_6->geometry().right() - 10);
    // No margin around the ribbon: the first group starts at its left edge.
    QCOMPARE(u.verticalLayout_3->geometry().left(), 0);
    // The last group ends on the strip's last pixel, which is its width minus one.
    QCOMPARE(u.verticalLayout_5->geometry().right(), u.frame->width() - 1);

    // Side column: four members at 6 px spacing with no margin.
    const QRect column = u.layoutWidget->rect();
    QCOMPARE(u.horizontalLayout_9->geometry().top(), 0);
    // bottom() is the last pixel of the row above, so + 1 gives the first free pixel and + 6 the
    // spacing.
    QCOMPARE(u.tabWidget->y(), u.horizontalLayout_9->geometry().bottom() + 1 + 6);
    QCOMPARE(u.horizontalLayout_7->geometry().top(), u.tabWidget->geometry().bottom() + 1 + 6);
    QCOMPARE(u.textEdit_2->y(), u.horizontalLayout_7->geometry().bottom() + 1 + 6);
    // The status pane keeps its 120 px at the foot of the column, so the tab widget above takes
    // any change in height.
    QCOMPARE(u.textEdit_2->geometry(), QRect(0, column.height() - 120, column.width(), 120));
    QCOMPARE(u.tabWidget->width(), column.width());
    QCOMPARE(u.textEdit->geometry(), u.Tab_1->rect().adjusted(11, 11, -11, -11));
    // These four have a fixed policy but no fixed size, so they take the size that suits their
    // text and font.
    for (QWidget* w :
         std::initializer_list<QWidget*>{u.xerrButton, u.lineSelector, u.residsButton, u.histButton})
        QCOMPARE(w->size(), w->sizeHint());

    // The central area is never narrower than the rule's minimum plus margins.
    QVERIFY(u.centralWidget->minimumSizeHint().width() >= 922);
}

void MainWindowFormTest::extraSpaceGoesToSpacersAndTabs() {
    Form form;
    QMainWindow& window = form.window;
    const Ui_MainWindow& u = form.ui;
    QVERIFY(form.show());

    // The four expanding spacers, one in each of the last four gaps between ribbon groups.
    QSpacerItem* const wide[] = {u.horizontalSpacer_4, u.horizontalSpacer_3, u.horizontalSpacer_5,
                                 u.horizontalSpacer_2};
    // Reads the current geometry on each call, so the same lambda serves before and after the
    // resize.
    auto wideWidth = [&] {
        int sum = 0;
        for (QSpacerItem* s : wide)
            sum += s->geometry().width();
        return sum;
    };
    const int wideBefore = wideWidth();
    const int tabsBefore = u.tabWidget->height();
    const QSize rowBefore = u.xerrButton->size();

    // From 1225 by 800 this leads to 1625 by 1100, the size waited for next.
    window.resize(window.width() + 400, window.height() + 300);
    // Resizing a visible window may take effect through the event loop, so the check is retried
    // until the new size has arrived.
    QTRY_COMPARE(window.size(), QSize(1625, 1100));

    QCOMPARE(u.frame->height(), 120);
    QCOMPARE(u.line->height(), 3);
    QCOMPARE(u.textEdit_2->height(), 120);
    QCOMPARE(u.xerrButton->size(), rowBefore);
    // All of the added 300 px go to the tabs, because the ribbon, the rule, the button rows and
    // the status pane keep their heights.
    QCOMPARE(u.tabWidget->height() - tabsBefore, 300);
    QCOMPARE(u.horizontalSpacer->geometry().width(), 5);
    QCOMPARE(u.horizontalSpacer_6->geometry().width(), 5);
    QVERIFY(wideWidth() > wideBefore);
    // The four share the room equally; one pixel is allowed for a width that does not divide by
    // four.
    for (QSpacerItem* s : wide)
        QVERIFY(qAbs(s->geometry().width() - wide[0]->geometry().width()) <= 1);
    for (QFrame* rule :
         {u.line_3, u.line_4, u.line_5, u.line_6, u.line_7, u.line_8, u.line_9, u.line_10, u.line_11})
        QVERIFY(rule->width() <= 3);
}

void MainWindowFormTest::narrowWindowSqueezesOnlyWideSpacers() {
    Form form;
    QMainWindow& window = form.window;
    const Ui_MainWindow& u = form.ui;
    QVERIFY(form.show());
    // This is the narrowest width at which the ribbon row still fits: its own minimum plus the
    // grid's two margins of 11 px.
    const int narrow = u.horizontalLayout->minimumSize().width() + 2 * 11;
    window.resize(narrow, 800);
    // Reaching this width also shows that nothing else in the window demands more room than the
    // ribbon does.
    QTRY_COMPARE(u.centralWidget->width(), narrow);

    // An expanding spacer may shrink to nothing, so at the minimum width all four are gone, while
    // the two fixed ones keep their 5 px.
    for (QSpacerItem* s :
         {u.horizontalSpacer_4, u.horizontalSpacer_3, u.horizontalSpacer_5, u.horizontalSpacer_2})
        QCOMPARE(s->geometry().width(), 0);
    QCOMPARE(u.horizontalSpacer->geometry().width(), 5);
    QCOMPARE(u.horizontalSpacer_6->geometry().width(), 5);
    // The rules have no minimum size, so the lower bound matters: squeezed or not, they must stay
    // visible.
    for (QFrame* rule :
         {u.line_3, u.line_4, u.line_5, u.line_6, u.line_7, u.line_8, u.line_9, u.line_10, u.line_11})
        QVERIFY(rule->width() > 0 && rule->width() <= 3);
    QCOMPARE(u.fitType->size(), QSize(155, 25));
    QCOMPARE(u.customchk->size(), QSize(190, 25));
    // The ribbon still fits: the last group ends at the strip's right edge.
    QCOMPARE(u.verticalLayout_5->geometry().right(), u.frame->width() - 1);
}

// Stands in for the window that later puts its graphs into the two empty layouts, and checks that
// a widget added there fills the whole panel.
void MainWindowFormTest::canvasLayoutsFillTheirPanels() {
    Form form;
    QMainWindow& window = form.window;
    const Ui_MainWindow& u = form.ui;
    // Created without a parent; adding it to the layout makes it a child of main_frame, so the
    // window deletes it.
    auto* canvas = new QWidget;
    canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    u.mplvl->addWidget(canvas);
    auto* residuals = new QWidget;
    residuals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    u.mplvl2->addWidget(residuals);
    window.resize(1400, 900);
    QVERIFY(form.show());

    QCOMPARE(canvas->parentWidget(), static_cast<QWidget*>(u.main_frame));
    // contentsRect() leaves out the panel's drawn border, and the outer layout takes another 2 px
    // on each side. The inner layout has no margin, and its fixed-size constraint has no effect
    // because it is nested.
    QCOMPARE(canvas->geometry(), u.main_frame->contentsRect().adjusted(2, 2, -2, -2));
    QCOMPARE(residuals->geometry(), u.res_frame->contentsRect().adjusted(2, 2, -2, -2));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below it
// because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(MainWindowFormTest)
#include "test_mainwindow_form.moc"
