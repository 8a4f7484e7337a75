/*
 * Creates the widgets of the data input dialog and places them in one grid: the table on the left,
 * three fixed-size panels stacked on the right, a button bar below both. setupUi makes them with
 * object name, size and font but no text. It then calls retranslateUi, which fills in the captions
 * and therefore needs the labels, buttons and header items to exist already. Qt parents own the
 * widgets, so nothing here deletes them.
 */
#include "dialogs/dataeditor/data_input_form.hpp"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pravix::editdata_form {

namespace {

// As a maximum width this puts no bound on a widget, since it is the maximum Qt gives a widget by
// default.
constexpr int kNoLimit = 16777215;

// Equal minimum and maximum make the label fixed in size. Its height stays at 25 pixels whatever
// px is; only the width passed in follows the size unit.
QLabel* make_label(QWidget* parent, const char* name, int width, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setMinimumSize(width, 25);
    label->setMaximumSize(width, 25);
    label->setFont(font);
    return label;
}

// At px 9 the edit is 27 pixels wide and 24 high; the height grows one for one with px, so a font
// of that pixel size keeps the same room around it.
QLineEdit* make_edit(QWidget* parent, const char* name, int px, const QFont& font) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedSize(3 * px, px + 15);
    edit->setFont(font);
    return edit;
}

// Auto-default is turned off because push buttons in a QDialog have it on, and Enter typed in a
// line edit could then click one of these buttons.
QPushButton* make_panel_button(QWidget* parent, const char* name, int px, const QFont& font) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(10 * px, 2 * px);
    button->setFont(font);
    button->setAutoDefault(false);
    return button;
}

QFrame* make_frame(QWidget* parent, const char* name, int width, int height, const QFont& font) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFixedSize(width, height);
    frame->setFont(font);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// A label and a line edit side by side, added to `column`.
QHBoxLayout* labelled_edit(QVBoxLayout* column, const char* row_name, QLabel* label, QLineEdit* edit) {
    auto* row = new QHBoxLayout();
    row->setObjectName(QString::fromLatin1(row_name));
    row->addWidget(label);
    row->addWidget(edit);
    column->addLayout(row);
    return row;
}

}  // namespace

// Call it once on a dialog that has no layout yet, with a positive px. The order inside matters:
// parents before children, all widgets before their texts.
void Ui_Dialog::setupUi(QDialog* Dialog, int px) {
    if (Dialog->objectName().isEmpty()) {
        Dialog->setObjectName(QStringLiteral("Dialog"));
    }
    // The minimum set next can enlarge this size. At px 9 the dialog asks for 602 by 550, the
    // minimum is 575 by 558, so it ends up 602 by 558.
    Dialog->resize(28 * px + 350, 460 + 10 * px);
    Dialog->setMinimumSize(25 * px + 350, 360 + 22 * px);
    gridLayout = new QGridLayout(Dialog);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    table = new QTableWidget(Dialog);
    if (table->columnCount() < 4) {
        table->setColumnCount(4);
    }
    // A new table has no header items, and retranslateUi writes through them without a null check,
    // so one is made for each of the four columns.
    for (int c = 0; c < 4; ++c) {
        table->setHorizontalHeaderItem(c, new QTableWidgetItem());
    }
    table->setObjectName(QStringLiteral("table"));
    table->setMinimumSize(20 * px, 30 * px);
    QFont font;
    font.setFamily(QStringLiteral("Tahoma"));
    // A pixel size, not a point size, keeps the text in step with the widget sizes, which are also
    // computed in pixels.
    font.setPixelSize(px);
    table->setFont(font);
    table->horizontalHeader()->setDefaultSectionSize(3 * px + 70);
    table->horizontalHeader()->setFont(font);
    gridLayout->addWidget(table, 0, 0, 3, 1);

    // "Auto Fill Sigma"
    frame = make_frame(Dialog, "frame", 13 * px, 100 + 7 * px, font);
    verticalLayout = new QVBoxLayout(frame);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    label = make_label(frame, "label", 8 * px, font);
    verticalLayout->addWidget(label, 0, Qt::AlignHCenter);
    label_2 = make_label(frame, "label_2", 6 * px, font);
    lineEdit1 = make_edit(frame, "lineEdit1", px, font);
    horizontalLayout_2 = labelled_edit(verticalLayout, "horizontalLayout_2", label_2, lineEdit1);
    constButton = make_panel_button(frame, "constButton", px, font);
    verticalLayout->addWidget(constButton);
    multiButton = make_panel_button(frame, "multiButton", px, font);
    verticalLayout->addWidget(multiButton);
    rootButton = make_panel_button(frame, "rootButton", px, font);
    verticalLayout->addWidget(rootButton);
    gridLayout->addWidget(frame, 0, 1);

    // "Auto Fill Range"
    frame_2 = make_frame(Dialog, "frame_2", 13 * px, 10 * px + 70, font);
    verticalLayout_2 = new QVBoxLayout(frame_2);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    label_6 = make_label(frame_2, "label_6", 8 * px, font);
    verticalLayout_2->addWidget(label_6, 0, Qt::AlignHCenter);
    label_3 = make_label(frame_2, "label_3", 6 * px, font);
    lowEdit = make_edit(frame_2, "lowEdit", px, font);
    horizontalLayout_3 = labelled_edit(verticalLayout_2, "horizontalLayout_3", label_3, lowEdit);
    label_4 = make_label(frame_2, "label_4", 6 * px, font);
    highEdit = make_edit(frame_2, "highEdit", px, font);
    horizontalLayout_4 = labelled_edit(verticalLayout_2, "horizontalLayout_4", label_4, highEdit);
    label_5 = make_label(frame_2, "label_5", 6 * px, font);
    stepEdit = make_edit(frame_2, "stepEdit", px, font);
    horizontalLayout_5 = labelled_edit(verticalLayout_2, "horizontalLayout_5", label_5, stepEdit);
    xfillButton = make_panel_button(frame_2, "xfillButton", px, font);
    verticalLayout_2->addWidget(xfillButton);
    gridLayout->addWidget(frame_2, 1, 1);

    // The swap panel: its button sits in no layout.
    frame_4 = make_frame(Dialog, "frame_4", 13 * px, 2 * px + 20, font);
    swapButton = new QPushButton(frame_4);
    swapButton->setObjectName(QStringLiteral("swapButton"));
    // Without a layout the button keeps this position; its size comes from the next call. The
    // frame is 2 * px + 20 high, which leaves 10 pixels above and below the button.
    swapButton->setGeometry(10, 10, 140, 30);
    swapButton->setFixedSize(10 * px, 2 * px);
    swapButton->setFont(font);
    swapButton->setAutoDefault(false);
    gridLayout->addWidget(frame_4, 2, 1);

    // The bottom bar.
    frame_3 = new QFrame(Dialog);
    frame_3->setObjectName(QStringLiteral("frame_3"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(100);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(frame_3->sizePolicy().hasHeightForWidth());
    frame_3->setSizePolicy(policy);
    frame_3->setMinimumSize(32 * px, px + 30);
    // The bar may only grow by about half of px: at px 9 its height lies between 39 and 43 pixels,
    // as 27 / 2 is cut to 13.
    frame_3->setMaximumSize(kNoLimit, 30 + (3 * px) / 2);
    frame_3->setFont(font);
    frame_3->setFrameShape(QFrame::StyledPanel);
    frame_3->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frame_3);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // The maximum is set after either branch, so it also lifts the width cap that setFixedSize
    // leaves. Each button ends with height 2 * px and min_width as its least width.
    auto bottom_button = [&](const char* name, int min_width, bool fixed_first) {
        auto* button = new QPushButton(frame_3);
        button->setObjectName(QString::fromLatin1(name));
        if (fixed_first) {
            button->setFixedSize(min_width, 2 * px);
        } else {
            button->setMinimumSize(min_width, 2 * px);
        }
        button->setMaximumSize(kNoLimit, 2 * px);
        button->setFont(font);
        return button;
    };
    lineButton = bottom_button("lineButton", 7 * px, false);
    lineButton->setAutoDefault(false);
    horizontalLayout->addWidget(lineButton);
    insertButton = bottom_button("insertButton", 7 * px, true);
    insertButton->setAutoDefault(false);
    horizontalLayout->addWidget(insertButton);
    delButton = bottom_button("delButton", 7 * px, true);
    delButton->setAutoDefault(false);
    horizontalLayout->addWidget(delButton);
    tempButton = bottom_button("tempButton", 9 * px, false);
    tempButton->setAutoDefault(false);
    horizontalLayout->addWidget(tempButton);
    horizontalSpacer = new QSpacerItem(44, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    saveButton = bottom_button("saveButton", 7 * px, false);
    saveButton->setAutoDefault(false);
    horizontalLayout->addWidget(saveButton);
    saveAsButton = bottom_button("saveAsButton", 7 * px, false);
    horizontalLayout->addWidget(saveAsButton);
    gridLayout->addWidget(frame_3, 4, 0, 1, 2);

    retranslateUi(Dialog);
    // Connects slots by the object names of the children, so it has to come after every
    // setObjectName.
    QMetaObject::connectSlotsByName(Dialog);
}

// May be called again, for instance after a language change: it only overwrites texts. The table
// must still have header items for columns 0 to 3.
void Ui_Dialog::retranslateUi(QDialog* Dialog) {
    auto tr = [](const char* text) { return QCoreApplication::translate("Dialog", text, nullptr); };
    Dialog->setWindowTitle(tr("Dialog"));
    table->horizontalHeaderItem(0)->setText(tr("X-Data"));
    table->horizontalHeaderItem(1)->setText(tr("Y-Data"));
    table->horizontalHeaderItem(2)->setText(tr("Y-Sigma"));
    table->horizontalHeaderItem(3)->setText(tr("X-Sigma"));
    label->setText(tr("Auto Fill Sigma"));
    label_2->setText(tr("Enter Value n"));
    constButton->setText(tr("Insert: n"));
    multiButton->setText(tr("Insert: x or y*n"));
    rootButton->setText(tr("Insert: \u221a x or y"));
    label_6->setText(tr("Auto Fill Range"));
    label_3->setText(tr("Start Value"));
    label_4->setText(tr("End Value"));
    label_5->setText(tr("Step Size"));
    xfillButton->setText(tr("Apply"));
    swapButton->setText(tr("Swap x and y data"));
    lineButton->setText(tr("Add Row"));
    insertButton->setText(tr("Insert Row"));
    delButton->setText(tr("Delete Row"));
    tempButton->setText(tr("Work Column"));
    saveButton->setText(tr("Save Data"));
    saveAsButton->setText(tr("Save Data As"));
}

}  // namespace pravix::editdata_form
