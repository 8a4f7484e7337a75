/*
 * Shows a small form with one text field and accepts it only when the formula passes the check. Ok
 * runs acceptvalues, which either warns and leaves the form open or stores the checked text and
 * closes it. `formula` changes on acceptance alone, so after a dismissal it still holds the text
 * passed in.
 */
#include "dialogs/formula/formula_window.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "app/crash.hpp"
#include "app/prompter.hpp"

namespace pravix {

FormWindow::FormWindow(const QString& customfn, int px, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("formWindow"));
    setWindowTitle(QStringLiteral("Enter Formula"));
    formula = customfn;
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(std::max(1, px));
    setFont(font);

    // Plain text: what is typed is what the check reads back.
    formBox = new QTextEdit;
    formBox->setPlainText(formula);
    formBox->setObjectName(QStringLiteral("formBox"));
    // Both limits grow with the font size: a px of 12 gives a box at least 270 pixels wide and at
    // most 72 high.
    formBox->setMinimumWidth(150 + 10 * px);
    formBox->setMaximumHeight(6 * px);
    formBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    formBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Ok);
    // A HelpRole button does not raise accepted, so it is wired through its own click and the form
    // stays open.
    helpButton = buttonBox->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    helpButton->setObjectName(QStringLiteral("helpButton"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, guard("formula ok", [this] { acceptvalues(); }));
    connect(helpButton, &QPushButton::clicked, this, guard("formula help", [this] { show_help(); }));

    auto* layout = new QVBoxLayout;
    layout->addWidget(formBox);
    layout->addWidget(buttonBox);
    setLayout(layout);
}

QString FormWindow::help_text() {
    // Empty pieces become blank lines once joined. The wording has no link to check_fn_text, so a
    // rule changed there has to be changed here by hand.
    const QStringList pieces{
        QStringLiteral("<center><b>Custom Formula Format</b></center>"),
        QString(),
        QStringLiteral("Enter a formula for <b>y</b> as a function of <b>x</b>."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Use <b>x</b> as the independent variable"),
        QStringLiteral("- Use letters such as <b>a, b, c</b> for adjustable coefficients"),
        QStringLiteral("- Multiplication must be explicit, for example <b>b*x</b> rather than <b>bx</b>"),
        QStringLiteral("- Use <b>^</b> for powers, for example <b>a*x^2+b*x+c</b>"),
        QStringLiteral("- Round or square brackets are allowed"),
        QStringLiteral(
            "- Standard functions such as <b>sin(x)</b>, <b>exp(x)</b>, <b>ln(x)</b>, <b>log(x)</b>, "
            "and <b>log10(x)</b> are allowed"),
        QStringLiteral(
            "- Use <b>ln(x)</b> or <b>log(x)</b> for natural log and <b>log10(x)</b> for base-10 log"),
        QStringLiteral(
            "- <b>rand()</b> is available in spreadsheet formulae, but not in custom fit formulae"),
        QStringLiteral("- Include at least one adjustable coefficient"),
        QString(),
        QStringLiteral("Examples:"),
        QStringLiteral("<b>a*x^2+b*x+c</b>"),
        QStringLiteral("<b>a*exp(-x/b)+c</b>"),
        QStringLiteral("<b>a*sin(b*x+c)+d</b>"),
    };
    return pieces.join(QStringLiteral("<br>"));
}

void FormWindow::show_help() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Pravix"), help_text(), QMessageBox::Ok, this);
    // The pieces carry tags, so the format is set outright rather than left to detection.
    box.setTextFormat(Qt::RichText);
    prompter().ask(box);
}

void FormWindow::acceptvalues() {
    const dialogs::FormulaCheck result = check_fn_text(formBox->toPlainText());
    if (!result.accepted) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Pravix"), result.text, QMessageBox::Ok, this);
        // The message can quote typed characters, and plain text keeps them from being read as
        // markup.
        box.setTextFormat(Qt::PlainText);
        prompter().ask(box);
        return;
    }
    // Keeps the display form, not the raw text: "y = A*x + B" is stored as a*x+b. The evaluation
    // form is not kept here, so whoever evaluates `formula` has to derive it again.
    formula = result.text;
    accept();
}

}  // namespace pravix
