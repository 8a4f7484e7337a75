/*
 * Shows one table row per coefficient and turns the cell texts back into start values and bounds.
 * Construction takes over the passed data, builds the widgets and fills the rows last, with
 * default texts for the whole table when the values do not reach far enough. Ok hands the texts to
 * check_limits; a refusal raises a warning and leaves the dialog open, while a good result
 * replaces the stored values and closes it. Edits live in the cells alone until then.
 */
#include "dialogs/coefficients/lim_window.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QMessageBox>
#include <QModelIndex>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "app/crash.hpp"
#include "app/prompter.hpp"
#include "app/row_navigation_table.hpp"
#include "core/text/number_text.hpp"
#include "dialogs/coefficients/limits_table.hpp"

namespace pravix {

namespace {

QString shortest(double v) {
    return QString::fromStdString(num::repr(v));
}

QTableWidgetItem* cell(const QString& text, bool disabled) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Clears just the enabled flag, which greys the cell and stops editing; acceptvalues can still
    // read its text.
    if (disabled) {
        item->setFlags(Qt::ItemFlags(~Qt::ItemIsEnabled));
    }
    return item;
}

}  // namespace

LimWindow::LimWindow(OptBounds bounds_, std::vector<Number> coeffs_, std::vector<std::string> letters_,
                     std::int64_t nparams_, bool fittype_, bool trial, int px, QWidget* parent,
                     std::vector<int> positive, std::map<std::string, std::string> display_names)
    : QDialog(parent) {
    setObjectName(QStringLiteral("limWindow"));
    setWindowTitle(trial ? QStringLiteral("Set Function Coefficients")
                         : QStringLiteral("Set Trial Fitting Coefficients"));
    coeffs = std::move(coeffs_);
    bounds = std::move(bounds_);
    letters = std::move(letters_);
    // A count outside the range is cut to its ends, so -5 gives 0 and 20000 gives 10000. The casts
    // to int and size_t further on rely on this.
    nparams = std::clamp<std::int64_t>(nparams_, 0, kMaxRows);
    fittype = fittype_;
    positive_coeff_indices = std::move(positive);
    parameter_display_names = std::move(display_names);

    table = new CustomTableWidget(1, 4);
    table->setObjectName(QStringLiteral("table"));
    QFont font(QStringLiteral("Tahoma"));
    // Qt takes only pixel sizes above zero, so a px of 0 or less becomes 1.
    font.setPixelSize(std::max(1, px));
    table->setFont(font);
    table->setHorizontalHeaderLabels({QStringLiteral(" Coefficient "), QStringLiteral(" Initial value "),
                                      QStringLiteral(" Lower Bound "), QStringLiteral(" Upper Bound ")});
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignHCenter);
    for (int c = 0; c < 4; ++c) {
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    table->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    table->setMinimumWidth(34 * px);

    buttonBox = new QDialogButtonBox(Qt::Horizontal);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->addButton(QDialogButtonBox::Ok);
    // Ok runs the check instead of QDialog::accept, so a refused table does not close the dialog.
    connect(buttonBox, &QDialogButtonBox::accepted, this, guard("limits ok", [this] { acceptvalues(); }));

    auto* layout = new QVBoxLayout;
    layout->addWidget(table);
    layout->addWidget(buttonBox);
    setLayout(layout);
    // Has to come last, since it reads the members and writes into the table set up above.
    fill_table();
}

QString LimWindow::_display_parameter_name(const std::string& name) const {
    const auto it = parameter_display_names.find(name);
    return QString::fromStdString(it != parameter_display_names.end() ? it->second : name);
}

bool LimWindow::is_number(const QString& s) {
    return dialogs::is_number(s);
}

// Writes the cells from left to right and stops at the first missing value, so a false return can
// leave the row partly filled. The caller must keep n below letters.size(), which is not tested
// here.
bool LimWindow::fill_row(int n) {
    const auto i = static_cast<std::size_t>(n);
    if (!bounds) {
        return false;
    }
    const Array& lower = bounds->lower;
    const Array& upper = bounds->upper;
    table->setItem(n, 0, cell(_display_parameter_name(letters[i]), true));
    if (i >= coeffs.size()) {
        return false;
    }
    table->setItem(n, 1, cell(shortest(to_double(coeffs[i])), false));
    if (i >= lower.size()) {
        return false;
    }
    table->setItem(n, 2, cell(shortest(lower[i]), fittype));
    if (i >= upper.size()) {
        return false;
    }
    table->setItem(n, 3, cell(shortest(upper[i]), fittype));
    return true;
}

// Overwrites rows that already hold real values too; setItem deletes the item it replaces, so
// nothing has to be cleared first. The members coeffs and bounds stay as they are.
void LimWindow::fill_defaults() {
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int n = static_cast<int>(i);
        table->setItem(n, 0, cell(_display_parameter_name(letters[i]), true));
        table->setItem(n, 1, cell(QStringLiteral("1"), false));
        table->setItem(n, 2, cell(QStringLiteral("-inf"), fittype));
        table->setItem(n, 3, cell(QStringLiteral("inf"), fittype));
    }
}

void LimWindow::fill_table() {
    table->setRowCount(static_cast<int>(nparams));
    if (fittype) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const auto count = static_cast<std::size_t>(nparams);
        // Open bounds of the full length replace what was passed in, so absent or short bounds
        // cannot set off the fallback when the columns are locked.
        bounds = ParamBounds{Array(count, -inf), Array(count, inf)};
    }
    // Rows past the table's end are not made (a longer name list).
    const std::size_t rows = std::min(letters.size(), static_cast<std::size_t>(nparams));
    for (std::size_t i = 0; i < rows; ++i) {
        // One short row resets them all: with three parameters and letters but two coefficients,
        // rows 0 and 1 fill, row 2 fails, and all three end as 1, -inf, inf.
        if (!fill_row(static_cast<int>(i))) {
            fill_defaults();
            return;
        }
    }
}

void LimWindow::acceptvalues() {
    // Commits a value still open in a cell editor.
    table->setCurrentIndex(QModelIndex());
    // Sized by nparams, not by letters: with four parameters and three names, row 3 has no items
    // and reads as start value 1 with open bounds.
    std::vector<dialogs::LimitRowTexts> rows(static_cast<std::size_t>(nparams));
    const auto text_of = [this](int row, int column) -> std::optional<QString> {
        const QTableWidgetItem* item = table->item(row, column);
        return item != nullptr ? std::optional<QString>(item->text()) : std::nullopt;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int n = static_cast<int>(i);
        rows[i] = {text_of(n, 1), text_of(n, 2), text_of(n, 3)};
    }
    const dialogs::LimitsResult result = dialogs::check_limits(rows, positive_coeff_indices);
    if (result.error) {
        err_msg(*result.error);
        return;
    }
    // Both members are set before accept(), because that ends the dialog's run and the values are
    // read afterwards.
    coeffs.assign(result.coeffs.begin(), result.coeffs.end());
    bounds = result.bounds;
    accept();
}

void LimWindow::err_msg(int highlow) {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Pravix"));
    box.setText(QStringLiteral("Error in the parameter limits table"));
    box.setInformativeText(dialogs::limit_error_text(highlow));
    box.setStandardButtons(QMessageBox::Ok);
    box.setIcon(QMessageBox::Warning);
    prompter().ask(box);
}

}  // namespace pravix
