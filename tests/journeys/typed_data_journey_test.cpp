// Data typed into a blank form, a weighted straight line with both bands,
// the graph exported through the print window and the fit report saved.

#include <QDialogButtonBox>
#include <QImage>
#include <QRegularExpression>
#include <QTableWidget>

#include <poppler-qt6.h>

#include <cmath>

#include "dialogs/dataeditor/data_window.hpp"
#include "dialogs/print/print_window.hpp"
#include "journey_fixture.hpp"

namespace pravix::journeys {
namespace {

// Twenty rows: x = 1..20, y near 2x + 1 (row 6 typed as a formula giving
// exactly that), sigma-y growing with x.
constexpr int kRows = 20;
constexpr int kFormulaRow = 5;
double y_typed(int r) {
    static const double wobble[] = {0.1, -0.2, 0.15, -0.05, 0.3, 0.0,   -0.25, 0.2,  -0.1, 0.05,
                                    0.1, -0.3, 0.25, -0.15, 0.2, -0.05, 0.1,   -0.2, 0.3,  -0.1};
    return 2.0 * (r + 1) + 1.0 + wobble[r];
}
double sigma_typed(int r) {
    return 0.1 + 0.05 * r;
}
QString text_of(double v) {
    return QString::number(v, 'g', 12);
}

// Weighted least squares of a straight line, in closed form.
std::pair<double, double> weighted_line(const Array& x, const Array& y, const Array& s) {
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 1.0 / (s[i] * s[i]);
        sw += w;
        sx += w * x[i];
        sy += w * y[i];
        sxx += w * x[i] * x[i];
        sxy += w * x[i] * y[i];
    }
    const double d = sw * sxx - sx * sx;
    return {(sw * sxy - sx * sy) / d, (sxx * sy - sx * sxy) / d};
}

class TypedDataJourney : public JourneyTest {
protected:
    // Double-clicks a cell, types into its editor and commits with Return.
    static void type_cell(QTableWidget* table, int r, int c, const QString& text) {
        const QModelIndex index = table->model()->index(r, c);
        table->scrollTo(index);
        QApplication::processEvents();
        const QPoint at = table->visualRect(index).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr) << "no cell editor at " << r << "," << c;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // The print window's export, answered with a format and a file.
    void answer_export(const QString& format, const QString& file) {
        answer_dialog([this, format](QDialog& d) -> int {
            auto* chooser = qobject_cast<CustomInputDialog*>(&d);
            EXPECT_NE(chooser, nullptr) << d.windowTitle().toStdString();
            if (chooser == nullptr) {
                return QDialog::Rejected;
            }
            d.show();
            choose(chooser->comboBox, format);
            click(chooser->buttonBox->button(QDialogButtonBox::Ok));
            return d.result();
        });
        answer_file(file);
    }
};

TEST_F(TypedDataJourney, TypedRowsFitWithBandsExportAndSaveTheReport) {
    // Without a project, Blank Data Form only says what it is for.
    pick(ui().actionBlank_Data_Form);
    EXPECT_EQ(take_boxes(), QStringList{QStringLiteral("This tool creates new data\nin a saved project")});
    EXPECT_EQ(dialogs_run_, 0);

    // New opens the data editor on the empty form: twenty rows are typed,
    // one y as a formula, and saved.
    const QString data_file = path(QStringLiteral("typed.txt"));
    bool editor_ran = false;
    answer_dialog([&](QDialog& d) -> int {
        auto* editor = qobject_cast<dataeditor::DataWindow*>(&d);
        EXPECT_NE(editor, nullptr) << d.windowTitle().toStdString();
        if (editor == nullptr) {
            return QDialog::Rejected;
        }
        editor_ran = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        for (int r = 0; r < kRows; ++r) {
            type_cell(editor->table, r, 0, QString::number(r + 1));
            type_cell(editor->table, r, 1, r == kFormulaRow ? QStringLiteral("=2*x+1") : text_of(y_typed(r)));
            type_cell(editor->table, r, 2, text_of(sigma_typed(r)));
        }
        EXPECT_EQ(editor->table->formula_of(kFormulaRow, 1), QStringLiteral("2*x+1"));
        answer_file(data_file);
        click(editor->saveButton);
        return d.result();
    });
    pick(ui().actionNew);
    ASSERT_TRUE(editor_ran);
    ASSERT_TRUE(QFile::exists(data_file));

    Array x, y, s;
    for (int r = 0; r < kRows; ++r) {
        x.push_back(r + 1);
        y.push_back(r == kFormulaRow ? 2.0 * (r + 1) + 1.0 : y_typed(r));
        s.push_back(text_of(sigma_typed(r)).toDouble());
    }
    const FitData& line = w().dsets[0];
    ASSERT_TRUE(line.x && line.y && line.yweights);
    EXPECT_EQ(*line.x, x);
    EXPECT_EQ(*line.y, y);
    EXPECT_EQ(*line.yweights, s);
    EXPECT_EQ(QString::fromStdString(line.filename), data_file);

    // "a*x+b" with y weights and both bands.
    choose(ui().fnChoose, ui().fnChoose->itemText(1));
    ASSERT_EQ(ui().PreChoose->currentText(), QStringLiteral("a*x+b"));
    // The sigma-y column switches the y weights on by itself.
    ASSERT_TRUE(ui().yweightck->isEnabled());
    EXPECT_TRUE(ui().yweightck->isChecked());
    click(ui().predck);
    click(ui().funck);
    click(ui().fitButton);
    ASSERT_TRUE(w().dsets[0].fitted_flag);
    const auto [a, b] = weighted_line(x, y, s);
    const Array& p = *w().dsets[0].fit_record.fitted_parameters;
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0], a, 1e-9 * std::abs(a));
    EXPECT_NEAR(p[1], b, 1e-9 * std::max(1.0, std::abs(b)));
    EXPECT_TRUE(ui().predck->isChecked());
    EXPECT_TRUE(ui().funck->isChecked());

    // The bands lie around the curve, the prediction band outside the
    // functional one.
    ASSERT_TRUE(w().pbandl && w().pbandu && w().fbandl && w().fbandu);
    const plot::LineRecord& fit = w().fitline;
    ASSERT_FALSE(fit.y().empty());
    ASSERT_EQ(w().pbandl->x(), fit.x());
    ASSERT_EQ(w().fbandu->x(), fit.x());
    for (std::size_t i = 0; i < fit.y().size(); i += 7) {
        EXPECT_LT(w().pbandl->y()[i], w().fbandl->y()[i]) << i;
        EXPECT_LT(w().fbandl->y()[i], fit.y()[i]) << i;
        EXPECT_LT(fit.y()[i], w().fbandu->y()[i]) << i;
        EXPECT_LT(w().fbandu->y()[i], w().pbandu->y()[i]) << i;
    }

    // The graph exported through the print window, as PDF and as PNG.
    const QString pdf = path(QStringLiteral("graph.pdf"));
    const QString png = path(QStringLiteral("graph.png"));
    bool print_ran = false;
    answer_dialog([&](QDialog& d) -> int {
        auto* print = qobject_cast<PrintWindow*>(&d);
        EXPECT_NE(print, nullptr) << d.windowTitle().toStdString();
        if (print == nullptr) {
            return QDialog::Rejected;
        }
        print_ran = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        answer_export(QStringLiteral("Portable Document Format (*.pdf)"), pdf);
        click(print->exportButton);
        answer_export(QStringLiteral("Portable Network Graphics (*.png)"), png);
        click(print->exportButton);
        click(print->cancelButton);
        return d.result();
    });
    pick(ui().actionPrint);
    ASSERT_TRUE(print_ran);
    EXPECT_TRUE(take_boxes().isEmpty());
    const QByteArray pdf_bytes = bytes_of(pdf);
    EXPECT_TRUE(pdf_bytes.startsWith("%PDF"));
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf_bytes);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->isLocked());
    EXPECT_EQ(doc->numPages(), 1);
    EXPECT_TRUE(bytes_of(png).startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)));
    const QImage image(png);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);

    // Save Fit Info: the report pane as UTF-8 text.
    const QString info = path(QStringLiteral("fit.txt"));
    answer_file(info);
    pick(ui().actionSave_Fit_Info);
    EXPECT_TRUE(take_boxes().isEmpty());
    const QByteArray saved = bytes_of(info);
    EXPECT_TRUE(results().contains(QStringLiteral("±")));
    EXPECT_EQ(saved, results().toUtf8());
    EXPECT_EQ(QString::fromUtf8(saved), results());

    // Save Residuals: one row per point, x and y minus the fitted line.
    const QString resid_file = path(QStringLiteral("resid.txt"));
    answer_file(resid_file);
    pick(ui().actionSave_Residuals);
    const QStringList rows = QString::fromUtf8(bytes_of(resid_file)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), kRows) << bytes_of(resid_file).left(200).toStdString();
    for (int r = 0; r < kRows; ++r) {
        const QStringList cells =
            rows[r].split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
        ASSERT_EQ(cells.size(), 2) << rows[r].toStdString();
        EXPECT_DOUBLE_EQ(cells[0].toDouble(), x[r]) << r;
        EXPECT_NEAR(cells[1].toDouble(), y[r] - (a * x[r] + b), 1e-6) << r;
    }

    // In a saved project, Blank Data Form opens an empty table whose rows
    // replace the line's points; they are kept with the project, and the
    // user's own data file is left alone.
    const QString project = path(QStringLiteral("typed.pxp"));
    answer_file(project);
    pick(ui().actionSave_Project_As);
    ASSERT_TRUE(QFile::exists(project));
    const QByteArray typed_bytes = bytes_of(data_file);
    bool blank_ran = false;
    answer_dialog([&](QDialog& d) -> int {
        auto* editor = qobject_cast<dataeditor::DataWindow*>(&d);
        EXPECT_NE(editor, nullptr) << d.windowTitle().toStdString();
        if (editor == nullptr) {
            return QDialog::Rejected;
        }
        blank_ran = true;
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_TRUE(editor->table->_text(0, 0).isEmpty()) << "a blank table";
        for (int r = 0; r < 4; ++r) {
            type_cell(editor->table, r, 0, QString::number(10 * (r + 1)));
            type_cell(editor->table, r, 1, QStringLiteral("=x/2"));
        }
        click(editor->saveButton);
        return d.result();
    });
    pick(ui().actionBlank_Data_Form);
    ASSERT_TRUE(blank_ran);
    EXPECT_TRUE(take_boxes().isEmpty());
    EXPECT_EQ(bytes_of(data_file), typed_bytes);
    ASSERT_TRUE(w().dsets[0].x && w().dsets[0].y);
    EXPECT_EQ(*w().dsets[0].x, (Array{10, 20, 30, 40}));
    EXPECT_EQ(*w().dsets[0].y, (Array{5, 10, 15, 20}));
    EXPECT_FALSE(w().dsets[0].fitted_flag);
    EXPECT_TRUE(w().needsave);
}

}  // namespace
}  // namespace pravix::journeys
