// The custom formula form and its launcher from the formula box.

#include <QPushButton>
#include <QTextEdit>

#include "../forms/ui_mainwindow.h"
#include "aux_fixture.hpp"
#include "dialogs/formula/formula_window.hpp"

namespace pravix {
namespace {

using FormulaFormTest = testing::AuxTest;

// Sends real key events, so the box handles the text as it would a user's. The box is cleared
// first because the form opens with its current formula in it, and it is shown and focused before
// the keys arrive.
void type_formula(FormWindow& form, const QString& text) {
    form.formBox->clear();
    form.show();
    form.formBox->setFocus();
    QTest::keyClicks(form.formBox, text);
}

TEST_F(FormulaFormTest, RefusalsShowTheCheckMessageAndKeepTheFormOpen) {
    // Positions in messages count from 1: in "a * (x]" the bracket opens at 5 and the wrong one
    // stands at 7. "sin(x)" is refused because x is the variable and no other letter is left to
    // adjust. "2x" is not read as a product; the multiplication sign must be typed.
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"", "Empty formula."},
        {"a * (x]", "Mismatched ']' at position 7; expected match for '(' opened at 5."},
        {"sin(x)", "Formula must contain at least one adjustable coefficient (e.g. a, b, c)."},
        {"2x+a", "Syntax error: invalid number literal"},
    };
    for (const auto& c : cases) {
        // The prompter records boxes across the whole test, so the list is emptied before each
        // case.
        prompts->boxes.clear();
        FormWindow form(QStringLiteral("a*x^2+b*x+c"), 9);
        type_formula(form, QString::fromUtf8(c.typed));
        click(standard(form, QDialogButtonBox::Ok));
        ASSERT_EQ(prompts->boxes.size(), 1U) << c.typed;
        const BoxRecord& box = prompts->boxes.front();
        EXPECT_EQ(box.title, QStringLiteral("Pravix"));
        EXPECT_EQ(box.text, QString::fromUtf8(c.message));
        EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Warning));
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(box.has_parent);
        EXPECT_TRUE(form.isVisible()) << c.typed;
        EXPECT_NE(form.result(), QDialog::Accepted);
        // A refusal leaves formula at the constructor's text while the box keeps what was typed,
        // so the user can correct it.
        EXPECT_EQ(form.formula, QStringLiteral("a*x^2+b*x+c"));
        EXPECT_EQ(form.formBox->toPlainText(), QString::fromUtf8(c.typed));
    }
}

TEST_F(FormulaFormTest, OkAcceptsTheDisplayForm) {
    FormWindow form(QStringLiteral("a*x^2+b*x+c"), 9);
    // Each Ok checks the text then in the box.
    type_formula(form, QStringLiteral("A*X^2 + B*"));
    // "B*" ends in an operator without a right-hand side, so this Ok is refused and the same form
    // is used again.
    click(standard(form, QDialogButtonBox::Ok));
    ASSERT_EQ(prompts->boxes.size(), 1U);
    EXPECT_TRUE(form.isVisible());
    prompts->boxes.clear();
    type_formula(form, QStringLiteral("Y = A*X^2 + B"));
    click(standard(form, QDialogButtonBox::Ok));
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The accepted text is stored in its display form: "Y = A*X^2 + B" loses the "Y =" part and
    // its spaces and turns to lower case.
    EXPECT_EQ(form.formula, QStringLiteral("a*x^2+b"));
}

// Return starts a new line; a formula over two lines is checked as typed.
TEST_F(FormulaFormTest, ReturnStartsANewLine) {
    FormWindow form(QString(), 9);
    type_formula(form, QStringLiteral("(a*x+"));
    QTest::keyClick(form.formBox, Qt::Key_Return);
    QTest::keyClicks(form.formBox, QStringLiteral("b)"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.formBox->toPlainText(), QStringLiteral("(a*x+\nb)"));
    click(standard(form, QDialogButtonBox::Ok));
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The line break is kept in the stored formula, and the parenthesis opened on the first line
    // may close on the second.
    EXPECT_EQ(form.formula, QStringLiteral("(a*x+\nb)"));
}

TEST_F(FormulaFormTest, HelpShowsTheRulesAndKeepsTheText) {
    FormWindow form(QStringLiteral("a*x"), 9);
    type_formula(form, QStringLiteral("a*x+b"));
    click(form.helpButton);
    ASSERT_EQ(prompts->boxes.size(), 1U);
    const BoxRecord& box = prompts->boxes.front();
    EXPECT_EQ(box.title, QStringLiteral("Pravix"));
    EXPECT_EQ(box.icon, static_cast<int>(QMessageBox::Information));
    EXPECT_EQ(box.text, FormWindow::help_text());
    const QStringList pieces = box.text.split(QStringLiteral("<br>"));
    // 19 pieces mean 18 breaks. The assertion comes before the fixed indexes below, which would be
    // out of range in a shorter text; the empty second piece stands for two breaks in a row.
    ASSERT_EQ(pieces.size(), 19);
    EXPECT_EQ(pieces.front(), QStringLiteral("<center><b>Custom Formula Format</b></center>"));
    EXPECT_EQ(pieces[1], QString());
    EXPECT_EQ(pieces[12],
              QStringLiteral(
                  "- <b>rand()</b> is available in spreadsheet formulae, but not in custom fit formulae"));
    EXPECT_EQ(pieces.back(), QStringLiteral("<b>a*sin(b*x+c)+d</b>"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.formBox->toPlainText(), QStringLiteral("a*x+b"));
}

TEST_F(FormulaFormTest, SizesAndButtons) {
    FormWindow form(QStringLiteral("a*x^2+b*x+c"), 9);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Enter Formula"));
    EXPECT_EQ(form.formBox->minimumWidth(), 240);
    EXPECT_EQ(form.formBox->maximumHeight(), 54);
    EXPECT_EQ(form.font().pixelSize(), 9);
    EXPECT_EQ(form.buttonBox->buttons().size(), 2);  // Ok and Help, no Cancel
    // QDialogButtonBox::button() gives null for a standard button it does not hold. The count
    // above has already shown that the box itself exists.
    EXPECT_EQ(standard(form, QDialogButtonBox::Cancel), nullptr);
}

// A click into the formula box opens the form on the current formula; an
// accepted form replaces it, a closed one keeps it.
TEST_F(FormulaFormTest, LauncherFromTheFormulaBox) {
    MainWindow& w = window();
    QString shown;
    dialog_answer = [&](QDialog& d) {
        auto& form = dynamic_cast<FormWindow&>(d);
        // Has to be read before type_formula(), which clears the box.
        shown = form.formBox->toPlainText();
        type_formula(form, QStringLiteral("A*exp(-X/B) + C"));
        click(standard(form, QDialogButtonBox::Ok));
        return form.result();
    };
    // Returns after the scripted dialog has ended, so shown and the stored formula can be checked
    // straight away.
    w.get_formula();
    EXPECT_EQ(shown, QStringLiteral("a*x^2+b*x+c"));
    EXPECT_EQ(w.customfn, "a*exp(-x/b)+c");
    // The stored formula and the visible box must change together, both to the display form and
    // not to the capitals that were typed.
    EXPECT_EQ(w.ui->fnBox->toPlainText(), QStringLiteral("a*exp(-x/b)+c"));
    EXPECT_EQ(prompts->dialogs, QStringList{QStringLiteral("Enter Formula")});

    dialog_answer = [&](QDialog& d) {
        auto& form = dynamic_cast<FormWindow&>(d);
        type_formula(form, QStringLiteral("a*x"));
        // Closing without Ok does not accept the form, so the "a*x" typed into it is discarded.
        form.close();
        return form.result();
    };
    w.get_formula();
    EXPECT_EQ(w.customfn, "a*exp(-x/b)+c");
    EXPECT_EQ(w.ui->fnBox->toPlainText(), QStringLiteral("a*exp(-x/b)+c"));
    // The record was not emptied in between, so 2 stands for one dialog per get_formula() call.
    EXPECT_EQ(prompts->dialogs.size(), 2);  // the new text did not open it again
}

}  // namespace
}  // namespace pravix
