/*
 * Holds the widget pointers of the label editor dialog in one plain class, with the Qt types only
 * forward-declared so that including it pulls in no Qt headers. The editor window calls setupUi at
 * the start of its constructor and then reaches the widgets directly by these member names.
 */
#pragma once
// The label editor's form: the text and its preview on top, the editing
// controls below left, the pages of labels below right. Sizes follow px.

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QTabWidget;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace pravix::label_editor_form {

// Each pointer starts null, so none may be used before setupUi has run. No destructor is declared
// here, so this class itself deletes none of the widgets.
class Ui_Dialog {
public:
    QGridLayout* gridLayout_2 = nullptr;
    QSpacerItem* verticalSpacer_3 = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* tab = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* label_7 = nullptr;
    QRadioButton* titleButton = nullptr;
    QRadioButton* xAxisButton = nullptr;
    QRadioButton* yAxisButton = nullptr;
    QRadioButton* yTwoButton = nullptr;
    QWidget* tab_2 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QRadioButton* unwButton = nullptr;
    QRadioButton* excButton = nullptr;
    // Check boxes and radio buttons are paired by label id in the window's own tables, so the
    // order of declaration here carries no meaning.
    QCheckBox* fitChk = nullptr;
    QLabel* label_3 = nullptr;
    QCheckBox* dataChk = nullptr;
    QRadioButton* dataButton = nullptr;
    QLabel* label_4 = nullptr;
    QRadioButton* fitButton = nullptr;
    QCheckBox* unwChk = nullptr;
    QCheckBox* exChk = nullptr;
    QRadioButton* derivButton = nullptr;
    QCheckBox* derivChk = nullptr;
    QWidget* tab_3 = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QCheckBox* funcChk = nullptr;
    QLabel* label_5 = nullptr;
    QRadioButton* funcButton = nullptr;
    QRadioButton* limButton_2 = nullptr;
    QCheckBox* limChk = nullptr;
    QRadioButton* predButton = nullptr;
    QCheckBox* predChk = nullptr;
    QRadioButton* limButton = nullptr;
    QCheckBox* limChk_2 = nullptr;
    QLabel* label_6 = nullptr;
    QFrame* frame = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QLabel* label_8 = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QTextEdit* textEdit = nullptr;
    // The window adds its preview canvas to this layout right after setupUi returns.
    QVBoxLayout* mpl2a = nullptr;
    QFrame* gridFrame = nullptr;
    QGridLayout* gridLayout = nullptr;
    QPushButton* undoButton = nullptr;
    QLabel* label_2 = nullptr;
    QPushButton* spaceButton = nullptr;
    QSpacerItem* verticalSpacer_4 = nullptr;
    QPushButton* clearButton = nullptr;
    QComboBox* functionBox = nullptr;
    QPushButton* redoButton = nullptr;
    QComboBox* symbolBox = nullptr;
    QLabel* label = nullptr;
    QPushButton* symbolButton = nullptr;
    QPushButton* functionButton = nullptr;
    QSpacerItem* verticalSpacer_2 = nullptr;
    QPushButton* writeButton = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QSpacerItem* verticalSpacer_5 = nullptr;

    // The window passes its own px here and also uses it as the starting font size of the preview
    // text.
    void setupUi(QDialog* Dialog, int px);
    void retranslateUi(QDialog* Dialog);
};

}  // namespace pravix::label_editor_form
