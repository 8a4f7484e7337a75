/*
 * Builds the widgets of the label editor dialog and lays them out, with sizes scaled from the font
 * size px. setupUi puts a text editor on top, a frame of symbol, function and undo controls below
 * it on the left, and three tabs for choosing the label to edit on the right. It then calls
 * retranslateUi for the captions and connects slots by object name last, when the named widgets
 * exist. What the buttons do is not defined here, and the choice boxes start without entries.
 */
#include "dialogs/labeleditor/label_editor_form.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace pravix::label_editor_form {

namespace {

// Qt's own upper bound for a widget's width or height, so a maximum set to it leaves that
// direction free.
constexpr int kNoLimit = 16777215;

void policy(QWidget* w, QSizePolicy::Policy h, QSizePolicy::Policy v) {
    QSizePolicy p(h, v);
    p.setHorizontalStretch(0);
    p.setVerticalStretch(0);
    // A fresh QSizePolicy has height-for-width switched off, so the flag is carried over from the
    // widget before its policy is replaced; a word-wrapping label would otherwise lose it.
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}

// The context "Dialog" must match the one in the translation files. Without a translation, Qt
// returns the source text itself.
QString tr(const char* text) {
    return QCoreApplication::translate("Dialog", text, nullptr);
}

}  // namespace

// Call it once per dialog, with px above zero, since px goes into QFont unclamped. Ownership ends
// up with Dialog: the widgets become its direct or indirect children, and the layouts own their
// spacers.
void Ui_Dialog::setupUi(QDialog* Dialog, int px) {
    // A name the caller has already given the dialog is kept.
    if (Dialog->objectName().isEmpty()) {
        Dialog->setObjectName(QStringLiteral("Dialog"));
    }
    // Both the opening size and the minimum. For px 12 this is 698 by 344 and the maximum is 758
    // by 368, so the user can enlarge the dialog by 60 pixels across and 24 down.
    const QSize min_size(350 + 29 * px, 200 + 12 * px);
    Dialog->resize(min_size);
    policy(Dialog, QSizePolicy::Minimum, QSizePolicy::Maximum);
    Dialog->setMinimumSize(min_size);
    Dialog->setMaximumSize(QSize(350 + 34 * px, 200 + 14 * px));

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(px);
    const QString radioSz = QString::number(px);
    // Indicators are sized from px so that they grow with the text; at px 12 they are 12 by 12
    // pixels.
    const QString radio_style = QStringLiteral("QRadioButton::indicator { width: ") + radioSz +
                                QStringLiteral("px; height: ") + radioSz + QStringLiteral("px }");
    const QString check_style = QStringLiteral("QCheckBox::indicator { width: ") + radioSz +
                                QStringLiteral("px; height: ") + radioSz + QStringLiteral("px }");
    // These helpers set the object name as well as the look, because connectSlotsByName finds
    // widgets by that name. They capture locals by reference, so they must not outlive this call.
    const auto radio = [&](QWidget* parent, const char* name) {
        auto* b = new QRadioButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(font);
        b->setStyleSheet(radio_style);
        return b;
    };
    const auto check = [&](QWidget* parent, const char* name) {
        auto* c = new QCheckBox(parent);
        c->setObjectName(QString::fromLatin1(name));
        // Narrow, since the box carries no text of its own; the column heading explains it.
        c->setMaximumSize(QSize(30, kNoLimit));
        c->setStyleSheet(check_style);
        c->setChecked(false);
        return c;
    };
    const auto label_of = [&](QWidget* parent, const char* name) {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(font);
        return l;
    };
    // w counts in units of the font size: w 8 at px 12 gives a button of at least 96 by 24 pixels.
    const auto button = [&](QWidget* parent, const char* name, int w) {
        auto* b = new QPushButton(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(QSize(w * px, 2 * px));
        b->setFont(font);
        return b;
    };
    // The policy decides what happens when space is short: Expanding may shrink below the 40 pixel
    // height, MinimumExpanding may not.
    const auto spacer = [](QSizePolicy::Policy v) {
        return new QSpacerItem(20, 40, QSizePolicy::Minimum, v);
    };

    // Outer grid: the editor row spans the columns of row 0, the button frame is in row 1 on the
    // left with a spacer under it in row 2, and the tabs cover rows 1 and 2 in column 2.
    gridLayout_2 = new QGridLayout(Dialog);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    verticalSpacer_3 = spacer(QSizePolicy::Expanding);
    gridLayout_2->addItem(verticalSpacer_3, 2, 0, 1, 1);

    tabWidget = new QTabWidget(Dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    policy(tabWidget, QSizePolicy::MinimumExpanding, QSizePolicy::Maximum);
    // The height formula is the same as for gridFrame, so the two lower panels share a minimum
    // height, 245 at px 12.
    tabWidget->setMinimumSize(QSize(130 + 12 * px, 125 + 10 * px));
    tabWidget->setFont(font);

    // Created without a parent; addTab later hands the page to tabWidget.
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    verticalLayout = new QVBoxLayout(tab);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label_7 = label_of(tab, "label_7");
    policy(label_7, QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The label has two lines of text; three times the font size leaves room for them and stops it
    // growing further.
    label_7->setMaximumSize(QSize(kNoLimit, 3 * px));
    verticalLayout->addWidget(label_7);
    // Radio buttons with the same parent exclude one another, and the parent here is the tab page.
    // A choice in this tab therefore does not by itself clear a choice in another tab.
    titleButton = radio(tab, "titleButton");
    titleButton->setMinimumSize(QSize(5 * px, 2 * px));
    verticalLayout->addWidget(titleButton);
    xAxisButton = radio(tab, "xAxisButton");
    verticalLayout->addWidget(xAxisButton);
    yAxisButton = radio(tab, "yAxisButton");
    verticalLayout->addWidget(yAxisButton);
    yTwoButton = radio(tab, "yTwoButton");
    verticalLayout->addWidget(yTwoButton);
    // The title stays empty until retranslateUi sets it.
    tabWidget->addTab(tab, QString());

    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    gridLayout_3 = new QGridLayout(tab_2);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    // Widgets on this page are created out of row order. The cell numbers decide where they
    // appear, but the default keyboard focus order follows creation, so moving these blocks
    // changes tabbing.
    unwButton = radio(tab_2, "unwButton");
    gridLayout_3->addWidget(unwButton, 3, 0, 1, 1);
    excButton = radio(tab_2, "excButton");
    gridLayout_3->addWidget(excButton, 4, 0, 1, 1);
    // Column 1 holds the legend check box for the radio button in the same row: fitChk sits beside
    // fitButton in row 2.
    fitChk = check(tab_2, "fitChk");
    gridLayout_3->addWidget(fitChk, 2, 1, 1, 1, Qt::AlignHCenter);
    label_3 = label_of(tab_2, "label_3");
    label_3->setMinimumSize(QSize(0, 3 * px));
    gridLayout_3->addWidget(label_3, 0, 1, 1, 1, Qt::AlignHCenter);
    dataChk = check(tab_2, "dataChk");
    gridLayout_3->addWidget(dataChk, 1, 1, 1, 1, Qt::AlignHCenter);
    dataButton = radio(tab_2, "dataButton");
    gridLayout_3->addWidget(dataButton, 1, 0, 1, 1);
    label_4 = label_of(tab_2, "label_4");
    label_4->setMaximumSize(QSize(400, 3 * px));
    gridLayout_3->addWidget(label_4, 0, 0, 1, 1);
    fitButton = radio(tab_2, "fitButton");
    gridLayout_3->addWidget(fitButton, 2, 0, 1, 1);
    unwChk = check(tab_2, "unwChk");
    gridLayout_3->addWidget(unwChk, 3, 1, 1, 1, Qt::AlignHCenter);
    // Partner of excButton in row 4, although the two names are shortened differently.
    exChk = check(tab_2, "exChk");
    gridLayout_3->addWidget(exChk, 4, 1, 1, 1, Qt::AlignHCenter);
    derivButton = radio(tab_2, "derivButton");
    // Sets the least width of the whole column, not just of this button.
    derivButton->setMinimumSize(QSize(140, 0));
    gridLayout_3->addWidget(derivButton, 5, 0, 1, 1);
    derivChk = check(tab_2, "derivChk");
    gridLayout_3->addWidget(derivChk, 5, 1, 1, 1, Qt::AlignHCenter);
    tabWidget->addTab(tab_2, QString());

    tab_3 = new QWidget();
    tab_3->setObjectName(QStringLiteral("tab_3"));
    gridLayout_4 = new QGridLayout(tab_3);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    // Row 0 is left unused on this page: headings are in row 1 and the button and check box pairs
    // run from row 2 to row 5.
    funcChk = check(tab_3, "funcChk");
    gridLayout_4->addWidget(funcChk, 5, 1, 1, 1, Qt::AlignHCenter);
    label_5 = label_of(tab_3, "label_5");
    label_5->setMaximumSize(QSize(400, 3 * px));
    gridLayout_4->addWidget(label_5, 1, 0, 1, 1);
    funcButton = radio(tab_3, "funcButton");
    funcButton->setMinimumSize(QSize(140, 0));
    gridLayout_4->addWidget(funcButton, 5, 0, 1, 1);
    // Goes with limChk_2 in row 3, while limButton goes with limChk in row 2; a changed row number
    // would put a check box beside the wrong line.
    limButton_2 = radio(tab_3, "limButton_2");
    limButton_2->setMinimumSize(QSize(140, 0));
    gridLayout_4->addWidget(limButton_2, 3, 0, 1, 1);
    limChk = check(tab_3, "limChk");
    gridLayout_4->addWidget(limChk, 2, 1, 1, 1, Qt::AlignHCenter);
    predButton = radio(tab_3, "predButton");
    predButton->setMinimumSize(QSize(140, 0));
    gridLayout_4->addWidget(predButton, 4, 0, 1, 1);
    predChk = check(tab_3, "predChk");
    gridLayout_4->addWidget(predChk, 4, 1, 1, 1, Qt::AlignHCenter);
    limButton = radio(tab_3, "limButton");
    gridLayout_4->addWidget(limButton, 2, 0, 1, 1);
    limChk_2 = check(tab_3, "limChk_2");
    gridLayout_4->addWidget(limChk_2, 3, 1, 1, 1, Qt::AlignHCenter);
    label_6 = label_of(tab_3, "label_6");
    policy(label_6, QSizePolicy::Preferred, QSizePolicy::Minimum);
    label_6->setMinimumSize(QSize(0, 3 * px));
    gridLayout_4->addWidget(label_6, 1, 1, 1, 1, Qt::AlignHCenter);
    frame = new QFrame(tab_3);
    frame->setObjectName(QStringLiteral("frame"));
    // The fixed vertical policy stops the note from taking spare height; it spans both columns
    // below the choices.
    policy(frame, QSizePolicy::Expanding, QSizePolicy::Fixed);
    frame->setMinimumSize(QSize(0, 3 * px));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    verticalLayout_3 = new QVBoxLayout(frame);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    // -1 keeps the style's default margin at the left and right, while top and bottom become 5.
    verticalLayout_3->setContentsMargins(-1, 5, -1, 5);
    // Made without label_of, so its font is the one inherited from tabWidget.
    label_8 = new QLabel(frame);
    label_8->setObjectName(QStringLiteral("label_8"));
    policy(label_8, QSizePolicy::Expanding, QSizePolicy::Preferred);
    label_8->setMinimumSize(QSize(12 * px, 3 * px));
    label_8->setAlignment(Qt::AlignCenter);
    verticalLayout_3->addWidget(label_8);
    gridLayout_4->addWidget(frame, 6, 0, 1, 2);
    tabWidget->addTab(tab_3, QString());
    gridLayout_2->addWidget(tabWidget, 1, 2, 2, 1);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    textEdit = new QTextEdit(Dialog);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    // The horizontal policy keeps the editor from claiming spare width, which leaves it to mpl2a;
    // vertically the editor can grow.
    policy(textEdit, QSizePolicy::Maximum, QSizePolicy::MinimumExpanding);
    textEdit->setMinimumSize(QSize(170 + 18 * px, 30 + 2 * px));
    textEdit->setFont(font);
    horizontalLayout->addWidget(textEdit);
    // Left empty here: a widget added to it later appears to the right of the editor.
    mpl2a = new QVBoxLayout();
    mpl2a->setObjectName(QStringLiteral("mpl2a"));
    horizontalLayout->addLayout(mpl2a);
    gridLayout_2->addLayout(horizontalLayout, 0, 0, 1, 3);

    gridFrame = new QFrame(Dialog);
    gridFrame->setObjectName(QStringLiteral("gridFrame"));
    // Same minimum width as textEdit above it, 386 at px 12.
    gridFrame->setMinimumSize(QSize(170 + 18 * px, 125 + 10 * px));
    gridFrame->setFrameShape(QFrame::Box);
    gridFrame->setFrameShadow(QFrame::Raised);
    gridLayout = new QGridLayout(gridFrame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Rows of the frame's grid: captions in 0, choice boxes in 1, insert buttons in 2, undo, redo
    // and clear in 4, and write in 6, with spacers in 3, 5 and 7.
    undoButton = button(gridFrame, "undoButton", 8);
    gridLayout->addWidget(undoButton, 4, 0, 1, 1);
    label_2 = label_of(gridFrame, "label_2");
    label_2->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label_2, 0, 2, 1, 1);
    spaceButton = button(gridFrame, "spaceButton", 7);
    gridLayout->addWidget(spaceButton, 2, 1, 1, 1);
    verticalSpacer_4 = spacer(QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer_4, 7, 1, 1, 1);
    clearButton = button(gridFrame, "clearButton", 8);
    gridLayout->addWidget(clearButton, 4, 2, 1, 1);
    functionBox = new QComboBox(gridFrame);
    functionBox->setObjectName(QStringLiteral("functionBox"));
    functionBox->setFont(font);
    functionBox->setMinimumSize(QSize(8 * px, 2 * px));
    gridLayout->addWidget(functionBox, 1, 2, 1, 1);
    redoButton = button(gridFrame, "redoButton", 7);
    gridLayout->addWidget(redoButton, 4, 1, 1, 1);
    symbolBox = new QComboBox(gridFrame);
    symbolBox->setObjectName(QStringLiteral("symbolBox"));
    symbolBox->setMinimumSize(QSize(8 * px, 2 * px));
    symbolBox->setFont(font);
    gridLayout->addWidget(symbolBox, 1, 0, 1, 1);
    label = label_of(gridFrame, "label");
    label->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(label, 0, 0, 1, 1);
    symbolButton = button(gridFrame, "symbolButton", 8);
    gridLayout->addWidget(symbolButton, 2, 0, 1, 1);
    functionButton = button(gridFrame, "functionButton", 8);
    gridLayout->addWidget(functionButton, 2, 2, 1, 1);
    // Unlike the frame's other spacers this one cannot shrink, so at least 40 pixels stay between
    // the undo row and the Write button.
    verticalSpacer_2 = spacer(QSizePolicy::MinimumExpanding);
    gridLayout->addItem(verticalSpacer_2, 5, 1, 1, 1);
    writeButton = button(gridFrame, "writeButton", 7);
    gridLayout->addWidget(writeButton, 6, 1, 1, 1);
    verticalSpacer = spacer(QSizePolicy::Expanding);
    gridLayout->addItem(verticalSpacer, 3, 1, 1, 1);
    gridLayout_2->addWidget(gridFrame, 1, 0, 1, 1);

    verticalSpacer_5 = spacer(QSizePolicy::Expanding);
    gridLayout_2->addItem(verticalSpacer_5, 3, 2, 1, 1);

    retranslateUi(Dialog);
    tabWidget->setCurrentIndex(0);
    // Connects slots of Dialog named after a child and its signal, such as on_undoButton_clicked.
    // It searches the children that exist at this moment, so a widget created after it would be
    // missed.
    QMetaObject::connectSlotsByName(Dialog);
}

// Sets texts and creates nothing, so it can run again after a language change, provided setupUi
// ran first.
void Ui_Dialog::retranslateUi(QDialog* Dialog) {
    Dialog->setWindowTitle(tr("Dialog"));
    // The line break is part of the source text that serves as the lookup key, so changing it
    // loses an existing translation.
    label_7->setText(tr("Title and Axes Labels\n(select to edit)"));
    titleButton->setText(tr("Graph Title"));
    xAxisButton->setText(tr("X Axis Label"));
    yAxisButton->setText(tr("Y Axis Label"));
    yTwoButton->setText(tr("Y2 Axis Label"));
    // The tab is looked up by its page, not by a fixed number, so reordering the tabs keeps the
    // titles right.
    tabWidget->setTabText(tabWidget->indexOf(tab), tr("Axes"));
    unwButton->setText(tr("Unweighted Fit"));
    excButton->setText(tr("Excluded Data"));
    fitChk->setText(QString());
    label_3->setText(tr("Included\nin legend"));
    dataChk->setText(QString());
    dataButton->setText(tr("Table Data"));
    label_4->setText(tr("Graph Legend Labels\n(select to edit)"));
    fitButton->setText(tr("Primary Fit"));
    unwChk->setText(QString());
    exChk->setText(QString());
    derivButton->setText(tr("Derivative / Integral"));
    derivChk->setText(QString());
    tabWidget->setTabText(tabWidget->indexOf(tab_2), tr("Data Lines"));
    funcChk->setText(QString());
    label_5->setText(tr("Graph Legend Labels\n(select to edit)"));
    funcButton->setText(tr("Functional Bounds"));
    limButton_2->setText(tr("Secondary Fit limits"));
    limChk->setText(QString());
    predButton->setText(tr("Prediction Bounds"));
    predChk->setText(QString());
    limButton->setText(tr("Primary Fit Limits"));
    limChk_2->setText(QString());
    label_6->setText(tr("Included\nin legend"));
    label_8->setText(tr("Note: Changes in this tab will not\nbe saved to file"));
    tabWidget->setTabText(tabWidget->indexOf(tab_3), tr("Other Lines"));
    undoButton->setText(tr("Undo"));
    label_2->setText(tr("Function"));
    spaceButton->setText(tr("Maths Space"));
    clearButton->setText(tr("Clear"));
    redoButton->setText(tr("Redo"));
    label->setText(tr("Symbol"));
    symbolButton->setText(tr("Insert Symbol"));
    functionButton->setText(tr("Insert Function"));
    writeButton->setText(tr("Write"));
}

}  // namespace pravix::label_editor_form
