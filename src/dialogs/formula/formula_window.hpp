#pragma once
// FormWindow: the small modal form in which a custom fit formula is typed.
// Ok hands the text to the formula check; a refusal is shown in a warning
// box and the form stays open, an acceptance keeps the display form in
// `formula` and accepts the form.

#include <QDialog>
#include <QString>

#include "dialogs/formula/formula_check.hpp"

class QDialogButtonBox;
class QPushButton;
class QTextEdit;

namespace pravix {

class FormWindow : public QDialog {
    Q_OBJECT
public:
    FormWindow(const QString& customfn, int px, QWidget* parent = nullptr);

    // The rules box behind Help.
    void show_help();
    static dialogs::FormulaCheck check_fn_text(const QString& user_text) {
        return dialogs::check_fn_text(user_text);
    }
    void acceptvalues();

    // The rich text of the rules box.
    static QString help_text();

    QString formula;
    QTextEdit* formBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* helpButton = nullptr;
};

}  // namespace pravix
