#pragma once
// The widget layout of the data input window, built in code because every
// size follows the size unit px. Other windows' forms use the same class
// name, so this one lives in its own namespace.

class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;
class QTableWidget;
class QVBoxLayout;

namespace pravix::editdata_form {

class Ui_Dialog {
public:
    QGridLayout* gridLayout = nullptr;
    QTableWidget* table = nullptr;
    QFrame* frame = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* lineEdit1 = nullptr;
    QPushButton* constButton = nullptr;
    QPushButton* multiButton = nullptr;
    QPushButton* rootButton = nullptr;
    QFrame* frame_2 = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QLabel* label_6 = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* lowEdit = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* highEdit = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QLabel* label_5 = nullptr;
    QLineEdit* stepEdit = nullptr;
    QPushButton* xfillButton = nullptr;
    QFrame* frame_4 = nullptr;
    QPushButton* swapButton = nullptr;
    QFrame* frame_3 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* lineButton = nullptr;
    QPushButton* insertButton = nullptr;
    QPushButton* delButton = nullptr;
    QPushButton* tempButton = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* saveAsButton = nullptr;

    // Builds the form on `Dialog` with sizes in multiples of px.
    void setupUi(QDialog* Dialog, int px);
    // Sets the window title and every text of the form.
    void retranslateUi(QDialog* Dialog);
};

}  // namespace pravix::editdata_form
