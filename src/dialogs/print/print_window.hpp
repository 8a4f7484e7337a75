#pragma once
// PrintWindow: a preview copy of the main graph with frame and tick
// controls, printing on one page and export to an image file.
// CustomInputDialog: the small chooser of the export format.

#include <QDialog>
#include <QFont>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "dialogs/print/print_form.hpp"
#include "plot/line_record.hpp"
#include "plot/scalar_ticker.hpp"

class QComboBox;
class QCloseEvent;
class QDialogButtonBox;
class QLabel;
class QPrinter;
class QRect;

namespace pravix {

namespace plot {
class GraphCanvas;
}

class MainWindow;

class CustomInputDialog : public QDialog {
    Q_OBJECT
public:
    explicit CustomInputDialog(
        QWidget* parent = nullptr, const QString& title = QStringLiteral("Select File Format"),
        const QString& label = QStringLiteral("Choose a file format to save your graph:"),
        const QStringList& options = {}, int default_index = 0, int px = 12);
    QString selected_option() const;

    QLabel* label = nullptr;
    QComboBox* comboBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

class PrintWindow : public QDialog, public print_form::Ui_Dialog {
    Q_OBJECT
public:
    PrintWindow(MainWindow& main, int px, const QString& iPath);
    ~PrintWindow() override;

    void closeDialog();
    void closeEvent(QCloseEvent* event) override;
    void get_plot();
    void copy_vline(plot::AxesId ax, const plot::LineRecord& line);
    static plot::LineRecord get_line(const plot::LineRecord& line_object);
    void set_values();
    void set_Line(bool slider = true);
    void set_tickParas(bool slider = true);
    void remove_box();
    void printer();
    void show_save_options();
    void export_figure(const QString& choice);
    void set_window();

    // The format list offered for export, with the PGF entry when a LaTeX
    // engine is on the search path.
    static QStringList export_formats();
    // "Portable Network Graphics (*.png)" -> "png".
    static QString format_code(const QString& choice);

    // Makes the printer of each print (tests print to a file).
    static std::function<std::unique_ptr<QPrinter>()>& printer_factory();

    MainWindow& main;
    QString imagePath;
    int px;
    bool twinax1 = false;  // the preview shows the secondary y axis
    double axisLine = 2.0;
    double tick_width = 2.0;
    double tick_length = 8.0;
    // The length came from a tick slider (shown with its decimal).
    bool tick_length_from_slider = false;
    QFont font;
    QSharedPointer<plot::ScalarTicker> xformatter, yformatter, tformatter;
    plot::GraphCanvas* canvas = nullptr;      // the preview figure and its axes
    std::vector<std::string> legend_entries;  // the labels the preview's legend lists

Q_SIGNALS:
    void dialogClosed(const QRect& geometry);

private:
    // The preview's lines; the canvas draws snapshots of them.
    std::vector<std::unique_ptr<plot::LineRecord>> lines_;
    plot::LineRecord& keep(plot::LineRecord line);
};

}  // namespace pravix
