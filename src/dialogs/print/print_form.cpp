/*
 * Creates the widgets of the print dialog and places them in two columns: an empty vertical layout
 * on the left, to be filled with the preview canvas, and a framed panel of controls on the right.
 * setupUi builds the tree through the small helpers above it, then lets retranslateUi write the
 * texts and finally connects slots by name. The widgets get the dialog or the frame as parent, so
 * Qt deletes them together with the dialog.
 */
#include "dialogs/print/print_form.hpp"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace pravix::print_form {

namespace {

// Equals QWIDGETSIZE_MAX, Qt's largest widget size, so a maximum width of this value sets no
// bound.
constexpr int kNoLimit = 16777215;
constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;

// setSizePolicy replaces the whole policy, so the height-for-width flag the widget already had is
// carried over by hand.
void fixed_policy(QWidget* w) {
    QSizePolicy p(QSizePolicy::Fixed, QSizePolicy::Fixed);
    p.setHorizontalStretch(0);
    p.setVerticalStretch(0);
    p.setHeightForWidth(w->sizePolicy().hasHeightForWidth());
    w->setSizePolicy(p);
}

QLabel* make_label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    fixed_policy(l);
    l->setMinimumSize(QSize(0, 40));
    l->setMaximumSize(QSize(kNoLimit, 25));
    return l;
}

// The 50 by 25 size is provisional: PrintWindow::set_window later replaces it with one derived
// from its pixel unit. The same holds for the line edits below.
QSlider* make_slider(QWidget* parent, const char* name) {
    auto* s = new QSlider(parent);
    s->setObjectName(QString::fromLatin1(name));
    fixed_policy(s);
    s->setMinimumSize(QSize(50, 25));
    s->setMaximumSize(QSize(50, 25));
    s->setOrientation(Qt::Horizontal);
    return s;
}

QLineEdit* make_edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    fixed_policy(e);
    e->setMinimumSize(QSize(35, 25));
    e->setMaximumSize(QSize(35, 25));
    e->setAlignment(Qt::AlignCenter);
    return e;
}

// h is the preferred height; the Expanding policy lets the gap grow beyond it. The layout that
// receives the item takes ownership.
QSpacerItem* spacer(int h) {
    return new QSpacerItem(20, h, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// Ui_Dialog is no QObject and has no tr of its own. The context "Dialog" is part of the lookup
// key, so changing it would lose existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("Dialog", text, nullptr);
}

}  // namespace

void Ui_Dialog::setupUi(QDialog* Dialog) {
    // A name the caller has already set is kept.
    if (Dialog->objectName().isEmpty()) {
        Dialog->setObjectName(QStringLiteral("Dialog"));
    }
    Dialog->setEnabled(true);
    QSizePolicy dialog_policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    dialog_policy.setHeightForWidth(Dialog->sizePolicy().hasHeightForWidth());
    Dialog->setSizePolicy(dialog_policy);
    // Given the dialog as parent, this grid becomes the dialog's own layout. The nested layouts
    // are created without a parent and get one through addLayout.
    gridLayout_4 = new QGridLayout(Dialog);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    // Stays empty here; the PrintWindow constructor adds the canvas to it.
    mpl4a = new QVBoxLayout();
    mpl4a->setObjectName(QStringLiteral("mpl4a"));
    gridLayout_4->addLayout(mpl4a, 0, 0, 1, 1);

    frame = new QFrame(Dialog);
    frame->setObjectName(QStringLiteral("frame"));
    QSizePolicy frame_policy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    frame_policy.setHeightForWidth(frame->sizePolicy().hasHeightForWidth());
    frame->setSizePolicy(frame_policy);
    // Equal minimum and maximum widths pin the panel at 140 pixels until set_window fixes another
    // width.
    frame->setMinimumSize(QSize(140, 0));
    frame->setMaximumSize(QSize(140, 2000));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    gridLayout_5 = new QGridLayout(frame);
    gridLayout_5->setObjectName(QStringLiteral("gridLayout_5"));

    // Rows are given explicitly, so the creation order does not decide what lies where: even rows
    // hold spacers, odd rows controls. From the top these are the check box (1), axis (3), tick
    // thickness (5), tick length (7), print (9), export (11) and close (13). Creation order still
    // sets the default tab order.
    verticalSpacer_6 = spacer(10);
    gridLayout_5->addItem(verticalSpacer_6, 12, 0, 1, 1);
    verticalSpacer_4 = spacer(10);
    gridLayout_5->addItem(verticalSpacer_4, 6, 0, 1, 1);

    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSizeConstraint(QLayout::SetFixedSize);
    tickLabel = make_label(frame, "tickLabel");
    // Spans both columns, so that the caption stands centred over the slider and its edit field.
    gridLayout_3->addWidget(tickLabel, 0, 0, 1, 2, kCentred);
    tickSlider = make_slider(frame, "tickSlider");
    gridLayout_3->addWidget(tickSlider, 1, 0, 1, 1, kCentred);
    tickEdit = make_edit(frame, "tickEdit");
    gridLayout_3->addWidget(tickEdit, 1, 1, 1, 1, kCentred);
    gridLayout_5->addLayout(gridLayout_3, 7, 0, 1, 1);

    printButton = new QPushButton(frame);
    printButton->setObjectName(QStringLiteral("printButton"));
    gridLayout_5->addWidget(printButton, 9, 0, 1, 1, Qt::AlignHCenter);
    checkBox = new QCheckBox(frame);
    checkBox->setObjectName(QStringLiteral("checkBox"));
    gridLayout_5->addWidget(checkBox, 1, 0, 1, 1, Qt::AlignHCenter);
    verticalSpacer_2 = spacer(10);
    gridLayout_5->addItem(verticalSpacer_2, 2, 0, 1, 1);
    cancelButton = new QPushButton(frame);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    gridLayout_5->addWidget(cancelButton, 13, 0, 1, 1, Qt::AlignHCenter);
    exportButton = new QPushButton(frame);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    gridLayout_5->addWidget(exportButton, 11, 0, 1, 1, Qt::AlignHCenter);

    gridLayout_2 = new QGridLayout();
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSizeConstraint(QLayout::SetFixedSize);
    tickwidSlider = make_slider(frame, "tickwidSlider");
    gridLayout_2->addWidget(tickwidSlider, 1, 0, 1, 1, kCentred);
    tickwidLabel = make_label(frame, "tickwidLabel");
    gridLayout_2->addWidget(tickwidLabel, 0, 0, 1, 2, Qt::AlignHCenter);
    tickwidEdit = make_edit(frame, "tickwidEdit");
    gridLayout_2->addWidget(tickwidEdit, 1, 1, 1, 1, kCentred);
    gridLayout_5->addLayout(gridLayout_2, 5, 0, 1, 1);

    verticalSpacer = spacer(10);
    gridLayout_5->addItem(verticalSpacer, 8, 0, 1, 1);
    verticalSpacer_7 = spacer(40);
    gridLayout_5->addItem(verticalSpacer_7, 14, 0, 1, 1);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSizeConstraint(QLayout::SetFixedSize);
    gridLayout->setHorizontalSpacing(-1);
    axisSlider = make_slider(frame, "axisSlider");
    gridLayout->addWidget(axisSlider, 1, 0, 1, 1, Qt::AlignHCenter);
    axisEdit = make_edit(frame, "axisEdit");
    gridLayout->addWidget(axisEdit, 1, 1, 1, 1, kCentred);
    axisLabel = make_label(frame, "axisLabel");
    gridLayout->addWidget(axisLabel, 0, 0, 1, 2, Qt::AlignHCenter);
    gridLayout_5->addLayout(gridLayout, 3, 0, 1, 1);

    verticalSpacer_5 = spacer(10);
    gridLayout_5->addItem(verticalSpacer_5, 10, 0, 1, 1);
    verticalSpacer_3 = spacer(10);
    gridLayout_5->addItem(verticalSpacer_3, 4, 0, 1, 1);
    verticalSpacer_8 = spacer(40);
    gridLayout_5->addItem(verticalSpacer_8, 0, 0, 1, 1);

    // Pairs of row and stretch. Just the spacer rows are listed, so spare height goes into the
    // gaps and not into the controls. Row 8, above the print button, weighs 80 and so gets about
    // four times the share of row 6 with 20.
    const int stretches[][2] = {{0, 40}, {2, 40}, {4, 10}, {6, 20}, {8, 80}, {10, 20}, {12, 60}, {14, 40}};
    for (const auto& [row, stretch] : stretches) {
        gridLayout_5->setRowStretch(row, stretch);
    }
    gridLayout_4->addWidget(frame, 0, 1, 1, 1);

    // Has to follow the creation of the widgets, since it dereferences their pointers.
    retranslateUi(Dialog);
    // Matches slots named on_object_signal against the object names set above, so renaming an
    // object would break such a slot without a compile error.
    QMetaObject::connectSlotsByName(Dialog);
}

// Can run again after a language change, but it also resets the window title, which PrintWindow
// replaces right after setupUi.
void Ui_Dialog::retranslateUi(QDialog* Dialog) {
    Dialog->setWindowTitle(tr("Dialog"));
    tickLabel->setText(tr("Tick Length"));
    printButton->setText(tr("Print Figure"));
    checkBox->setText(tr("Full Frame"));
    cancelButton->setText(tr("Close"));
    exportButton->setText(tr("Export To File"));
    tickwidLabel->setText(tr("Tick Thickness"));
    axisLabel->setText(tr("Axis Thickness"));
}

}  // namespace pravix::print_form
