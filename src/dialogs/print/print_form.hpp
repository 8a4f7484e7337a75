/*
 * Holds the pointers to the print dialog's widgets and layouts, which setupUi fills and
 * retranslateUi labels. PrintWindow runs setupUi on itself and then reaches the controls through
 * these names.
 */
#pragma once
// The print window's form: the preview area on the left, the panel of
// controls on the right. Built by hand in the designer's creation order.

#include <QCoreApplication>

// Forward declarations suffice for pointers; code that uses a widget includes its Qt header
// itself.
class QCheckBox;
class QDialog;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpacerItem;
class QVBoxLayout;

namespace pravix::print_form {

class Ui_Dialog {
public:
    // The members are null until setupUi has run. Qt's parents and layouts own the objects, so
    // nothing is deleted here.
    QGridLayout* gridLayout_4 = nullptr;
    QVBoxLayout* mpl4a = nullptr;
    QFrame* frame = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    // The spacer numbers do not follow the rows: verticalSpacer_8 sits in row 0, verticalSpacer in
    // row 8.
    QSpacerItem* verticalSpacer_6 = nullptr;
    QSpacerItem* verticalSpacer_4 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QLabel* tickLabel = nullptr;
    QSlider* tickSlider = nullptr;
    QLineEdit* tickEdit = nullptr;
    QPushButton* printButton = nullptr;
    QCheckBox* checkBox = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* exportButton = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QSlider* tickwidSlider = nullptr;
    QLabel* tickwidLabel = nullptr;
    QLineEdit* tickwidEdit = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QSpacerItem* verticalSpacer_7 = nullptr;
    QGridLayout* gridLayout = nullptr;
    QSlider* axisSlider = nullptr;
    QLineEdit* axisEdit = nullptr;
    QLabel* axisLabel = nullptr;
    QSpacerItem* verticalSpacer_5 = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QSpacerItem* verticalSpacer_8 = nullptr;

    void setupUi(QDialog* Dialog);
    void retranslateUi(QDialog* Dialog);
};

}  // namespace pravix::print_form
