/*
 * Lets the user assign file columns to x, y and two optional error roles, and turns the choices
 * into a zero-based ColumnMapping. The constructor builds the widgets and fills the choosers from
 * the column count alone. Done leads to close_window, which builds the mapping, refuses a column
 * used twice by resetting the choosers, and otherwise stores the header choice and accepts. The
 * mapping and header flag are meant to be read after acceptance.
 */
#include "dialogs/columns/columnwin.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/crash.hpp"
#include "core/text/number_text.hpp"

namespace pravix {

namespace {

QString decimal(long long v) {
    return QString::fromStdString(num::repr(std::int64_t{v}));
}

// The column an error chooser names: item 0 is "None".
std::optional<std::int64_t> error_column(const QComboBox* box) {
    const int i = box->currentIndex();
    if (i <= 0) {
        return std::nullopt;
    }
    // Takes off the "None" item: "Column 3" is item 3 here and gives column 2. A box without a
    // selection has index -1 and counts as "None" above.
    return i - 1;
}

// The label has no parent yet; it gets one when the returned layout is added to the dialog's
// layout, so the caller must add it.
QVBoxLayout* captioned(const QString& caption, QComboBox* box) {
    auto* v = new QVBoxLayout;
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    v->addWidget(box);
    return v;
}

}  // namespace

ColumnWindow::ColumnWindow(int columns_, bool header, int px_, QWidget* parent)
    : QDialog(parent), columns(columns_), px(px_), colorder(ColumnMapping{.total_cols = columns_}) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(std::max(1, px));
    setFont(f);
    setWindowTitle(QStringLiteral("Choose Columns"));

    mainlayout = new QVBoxLayout(this);
    QString text = QStringLiteral("\nThe data file you have opened has ") + decimal(columns) +
                   QStringLiteral(" columns of data\n\nAssign the columns to the data types below");
    if (header) {
        text += QStringLiteral("\n\nThe data has a header row\n");
    }
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    mainlayout->addWidget(label);
    mainlayout->addSpacing(px);

    // Created with or without a header row, because close_window reads it in both cases.
    headchk = new QCheckBox(QStringLiteral(" Use header text as data labels?"), this);
    headchk->setObjectName(QStringLiteral("headchk"));
    if (header) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(headchk);
        row->addStretch();
        mainlayout->addLayout(row);
        mainlayout->addSpacing(2 * px);
    } else {
        // Without a header row the box is in no layout and would otherwise show up at the dialog's
        // corner. Hidden, it stays unchecked, so useheader ends as false.
        headchk->hide();
        mainlayout->addSpacing(px);
    }

    xcolumn = new QComboBox(this);
    ycolumn = new QComboBox(this);
    wcolumn = new QComboBox(this);
    xwcolumn = new QComboBox(this);
    xcolumn->setObjectName(QStringLiteral("xcolumn"));
    ycolumn->setObjectName(QStringLiteral("ycolumn"));
    wcolumn->setObjectName(QStringLiteral("wcolumn"));
    xwcolumn->setObjectName(QStringLiteral("xwcolumn"));
    auto* choosers = new QHBoxLayout;
    choosers->addLayout(captioned(QStringLiteral("X Data"), xcolumn));
    choosers->addLayout(captioned(QStringLiteral("Y Data"), ycolumn));
    choosers->addLayout(captioned(QStringLiteral("σY"), wcolumn));
    choosers->addLayout(captioned(QStringLiteral("σX"), xwcolumn));
    mainlayout->addLayout(choosers);
    mainlayout->addSpacing(3 * px);

    auto* buttons = new QDialogButtonBox(Qt::Horizontal, this);
    done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("done"));
    done->setCheckable(false);
    done->setAutoDefault(true);
    done->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons->addButton(done, QDialogButtonBox::NoRole);
    // The click is connected directly because a NoRole button does not make the button box emit
    // accepted.
    connect(done, &QPushButton::clicked, this, guard("Choose Columns done", [this] { close_window(); }));
    mainlayout->addWidget(buttons);

    // "None" goes in before the columns and only into the error choosers. An x or y index is
    // therefore the column itself, while an error index is one higher.
    wcolumn->addItem(QStringLiteral("None"));
    xwcolumn->addItem(QStringLiteral("None"));
    for (int n = 1; n <= columns; ++n) {
        const QString item = QStringLiteral("Column ") + decimal(n);
        for (QComboBox* box : {xcolumn, ycolumn, wcolumn, xwcolumn}) {
            box->addItem(item);
        }
    }
    // Adding the first item to an empty combo box selects it, so x already stands on the first
    // column and both errors on "None". Left alone, y would name the same column as x and Done
    // would refuse it.
    ycolumn->setCurrentIndex(1);
}

// Restores the choices the constructor starts with, so the two must change together. The header
// box keeps its state.
void ColumnWindow::reset_choosers() {
    xcolumn->setCurrentIndex(0);
    ycolumn->setCurrentIndex(1);
    wcolumn->setCurrentIndex(0);
    xwcolumn->setCurrentIndex(0);
}

void ColumnWindow::close_window() {
    const std::optional<std::int64_t> yerr = error_column(wcolumn);
    const std::optional<std::int64_t> xerr = error_column(xwcolumn);
    ColumnMapping m{.x_col = xcolumn->currentIndex(),
                    .y_col = ycolumn->currentIndex(),
                    .yerr_col = yerr,
                    .xerr_col = xerr,
                    .total_cols = columns,
                    .has_header = false};
    // The plain order is x, y, sigma-y, sigma-x in columns 0 to 3, and an absent error column does
    // not count as a change. With x 0, y 1, no sigma-y and sigma-x in column 2, the result is
    // true, because sigma-x is expected in 3.
    m.reordered = m.x_col != 0 || m.y_col != 1 || (yerr && *yerr != 2) || (xerr && *xerr != 3);
    colorder = m;

    std::vector<std::int64_t> chosen{m.x_col, m.y_col};
    if (yerr) {
        chosen.push_back(*yerr);
    }
    if (xerr) {
        chosen.push_back(*xerr);
    }
    std::sort(chosen.begin(), chosen.end());
    // Sorting puts equal columns side by side: x 0, y 1 and sigma-y 1 give 0, 1, 1, and the pair
    // is found. Absent error columns were left out, so two "None" choices do not clash.
    if (std::adjacent_find(chosen.begin(), chosen.end()) != chosen.end()) {
        reset_choosers();
        return;
    }
    // The box as it stands at the accepting press decides.
    useheader = headchk->isChecked();
    accept();
}

}  // namespace pravix
