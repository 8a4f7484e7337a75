/*
 * Builds the guide dialog: six HTML pages, one per tab, above a Close button. The constructor gets
 * the HTML from the text functions and hands it to _make_tab, which wraps it in a browser page
 * that the tab widget then takes over. Five pages are fixed text; the Custom Functions page is
 * assembled from the formula language's name tables, so its function lists follow those tables.
 * The page functions hold no state and can be called without a window.
 */
#include "dialogs/help_window.hpp"

#include <QDialogButtonBox>
#include <QFont>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "app/crash.hpp"
#include "core/formula/functions.hpp"

namespace pravix {

HelpWindow::HelpWindow(int px, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pravix Guide"));
    QFont font(QStringLiteral("Tahoma"));
    // QFont rejects a pixel size of zero or less, hence the clamp. The font is set on the dialog,
    // so the tabs and pages inherit it.
    font.setPixelSize(std::max(1, px));
    setFont(font);

    tabs = new QTabWidget(this);
    // addTab makes the tab widget the owner of the parentless page from _make_tab. Tabs appear in
    // the order of these calls, and the first one added is the one shown on opening.
    tabs->addTab(_make_tab(_getting_started_text()), QStringLiteral("Getting Started"));
    tabs->addTab(_make_tab(_data_text()), QStringLiteral("Data Files"));
    tabs->addTab(_make_tab(_fitting_text()), QStringLiteral("Fitting"));
    tabs->addTab(_make_tab(_line2_text()), QStringLiteral("Second Line"));
    tabs->addTab(_make_tab(_custom_formula_text()), QStringLiteral("Custom Functions"));
    tabs->addTab(_make_tab(_saving_text()), QStringLiteral("Saving and Exporting"));

    button_box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so pressing it arrives here as rejected.
    connect(button_box, &QDialogButtonBox::rejected, this, guard("help close", [this] { reject(); }));
    connect(button_box, &QDialogButtonBox::accepted, this, guard("help accept", [this] { accept(); }));

    auto* layout = new QVBoxLayout;
    layout->addWidget(tabs);
    layout->addWidget(button_box);
    setLayout(layout);
    // The window scales with the font: px 12 gives 660 by 420.
    resize(55 * px, 35 * px);
}

// The browser has no parent while the layout is being filled; setLayout then makes the page its
// parent, so deleting the page deletes the browser too.
QWidget* HelpWindow::_make_tab(const QString& html) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout;
    auto* browser = new QTextBrowser;
    // Without this, a click on a web link would make QTextBrowser try to load the address as its
    // own page.
    browser->setOpenExternalLinks(true);
    browser->setReadOnly(true);
    browser->setHtml(html);
    layout->addWidget(browser);
    page->setLayout(layout);
    return page;
}

QString HelpWindow::_getting_started_text() {
    // Adjacent literals are joined with nothing between them, so a piece that ends in mid-sentence
    // needs its own trailing space.
    return QStringLiteral(
        "<h3>Getting Started</h3>"
        "<p>Pravix can be used either with simple data files for quick fitting, or with project files when "
        "you want to save your data, fit settings, and graph formatting together.</p>"
        "<p>Load data from a text file, paste or type it into a blank editor form, or generate it in the "
        "editor. It is plotted as the primary default dataset, called \"Primary Line\", which is the normal "
        "starting point for fitting.</p>"
        "<p>Choose a function type and then a specific preset function, or enter and apply a custom function "
        "of your own.</p>"
        "<p>Press <b>Run Fit</b> to run the fit. You may need to enter trial coefficients in the "
        "<b>Fitting Coefficients</b> dialog box to help the fitting algorithm locate a fit.</p>"
        "<p>The graph can then be explored with the toolbar and the right-click menu: <b>Right-click</b> in "
        "the graph area for a useful menu of tools.</p>"
        "<p><b>Useful rule:</b> most analysis features become available only after the primary line contains "
        "real data.</p>"
        "<p>Online Manual: <a href=\"https://pravix.org/manual\">pravix.org/manual</a></p>");
}

// Menu entries are written here as plain text; renaming Load Data, Edit or New in the menus leaves
// this page as it is until it is edited too.
QString HelpWindow::_data_text() {
    return QStringLiteral(
        "<h3>Using Data Files</h3>"
        "<p>Use <b>Load Data</b> in the File menu to open existing text-based data files. Plain two-column "
        "files are treated as simple <b>x, y</b> data; files with headers or extra columns offer column "
        "selection when needed. Pravix generated data files bypass column selection.</p>"
        "<p>Open the data editor with <b>Edit</b> in the Edit menu or <b>New</b> in the File menu. Use it "
        "for "
        "manual data entry, pasting data from other apps, inspection, correction and simple "
        "spreadsheet-style "
        "changes.</p>"
        "<p>Four column data files will automatically enable x-errors. X-errors are handled per line. "
        "Switching between the primary and secondary lines should only affect the active dataset.</p>");
}

// The algorithm names and the rule that x-errors force ODR are prose, not read from the fitting
// code, so a change there needs a matching edit here.
QString HelpWindow::_fitting_text() {
    return QStringLiteral(
        "<h3>Fitting and the Control Ribbon</h3>"
        "<p>The control ribbon is where you choose the fitting family, the specific function, the fitting "
        "algorithm and the main weighting options.</p>"
        "<p><b>Levenberg-Marquardt</b> is a fast algorithm for standard unconstrained fits. "
        "<b>Trust Region</b> is used when constraints on fitting coefficients are needed. <b>ODR</b> is "
        "forced "
        "when x-errors are enabled.</p>"
        "<p>The <b>Fitting Coefficients</b> button opens the coefficient dialog for initial trial values and "
        "limits. Confidence, prediction and functional bounds can then be displayed from the fitted "
        "result.</p>"
        "<p>The <b>right-click</b> menu on the graph gives quick access to cursors, exclusions, integral, "
        "derivative and related tools.</p>");
}

// Keep the two uses of the coefficient dialog apart when editing: with Function Mode on it sets
// absolute coefficients, otherwise it sets initial trial values.
QString HelpWindow::_line2_text() {
    return QStringLiteral(
        "<h3>Plotting a Second Line</h3>"
        "<p>The secondary line can hold and fit a second dataset for comparison, or it can be used in "
        "<b>Function Mode</b>.</p>"
        "<p>The line selector above the graph switches between <b>Primary Line</b>, <b>Secondary Line</b> "
        "(or "
        "<b>Function Line</b> when Function Mode is active) and <b>Full Graph</b>. Full Graph is a "
        "comparison "
        "view and locks line-specific editing controls.</p>"
        "<p>In Function Mode any function can be plotted on the x-values of the primary line, with "
        "coefficients set in the <b>Function Coefficients</b> dialog. The function and its coefficient "
        "values "
        "can then be transferred to the primary line from the <b>right-click menu in the results box</b>. "
        "This "
        "helps to test a model shape before proper fitting, or to show a comparison or intersecting function "
        "such as a load line.</p>"
        "<p>With Function Mode active, the coefficient dialog adjusts the absolute function coefficients "
        "rather than initial trial values.</p>"
        "<p>Without Function Mode, enter a second dataset in the same way as for the primary line and apply "
        "a "
        "built-in or custom fit to it.</p>"
        "<p>In either mode, intersections between the two fit lines can be found with a tool of the graph's "
        "<b>right-click</b> menu.</p>"
        "<p><b>Note:</b> Not all of the tools available to the primary line are available for the secondary "
        "line.</p>");
}

// This page makes promises to the user, such as source data files staying untouched once a project
// has been saved, so a change in saving behaviour must be reflected here.
QString HelpWindow::_saving_text() {
    return QStringLiteral(
        "<h3>Saving Projects and Exporting</h3>"
        "<p><b>Save Project</b> or <b>Save Project As</b> store all the current work in Pravix, including "
        "the "
        "graph state. This is the normal route for preserving a working project.</p>"
        "<p>The data editor saves plain text data files. Once a project has been saved, the data files it "
        "was "
        "made from are left untouched, so no data is lost when a project is created, and changes to the "
        "project do not affect those data files.</p>"
        "<p><b>Save As</b> is disabled while project-managed data is being edited, so the open project stays "
        "consistent.</p>"
        "<p>The File and Edit menus are the main routes for loading data, editing data, clearing forms, "
        "saving "
        "projects and exporting results. The toolbar save button opens the print/export dialog for graph "
        "export, saving and printing.</p>");
}

QString HelpWindow::_display_name(std::string_view name) {
    // The length is passed because a string_view need not end in a null character.
    QString out = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // pi is a constant, not a function, so it gets no call brackets: pi stays pi, while sin
    // becomes sin().
    if (name != "pi") {
        out += QStringLiteral("()");
    }
    return out;
}

// Uses the formula language's own tables, so a name added to one of them appears without a change
// here.
QString HelpWindow::_custom_formula_text() {
    return _custom_formula_text(formula::FIT_FUNCTION_NAMES, formula::FUNCTION_NAMES);
}

// Makes two lists: the fit names, and the sheet names that are not fit names. With fit names sin,
// pi and exp and sheet names sum, sin and avg, the page shows exp(), pi, sin() under the first
// heading and avg(), sum() under the second. Names go into the HTML as they are, so the tables
// must hold plain text without markup characters.
QString HelpWindow::_custom_formula_text(std::span<const std::string_view> fit_names,
                                         std::span<const std::string_view> sheet_names) {
    // Sorted by character codes: the allowed list by display form, the
    // spreadsheet-only list by name.
    std::vector<std::string> fit_display;
    for (const std::string_view name : fit_names) {
        fit_display.push_back(_display_name(name).toStdString());
    }
    std::sort(fit_display.begin(), fit_display.end());
    QString fit_fn_names;
    for (std::size_t i = 0; i < fit_display.size(); ++i) {
        // The separator goes before an entry unless it is the first, which leaves no trailing
        // comma; an empty list stays an empty string.
        if (i > 0) {
            fit_fn_names += QStringLiteral(", ");
        }
        fit_fn_names += QString::fromStdString(fit_display[i]);
    }

    // These views point into the caller's table, which must stay alive during the call; the names
    // themselves are not copied.
    std::vector<std::string_view> only;
    for (const std::string_view name : sheet_names) {
        // Bare names are compared, not display forms. A name found in both tables is left out
        // here, since the allowed list already shows it.
        if (std::find(fit_names.begin(), fit_names.end(), name) == fit_names.end()) {
            only.push_back(name);
        }
    }
    std::sort(only.begin(), only.end());
    // unique drops neighbouring duplicates, so it depends on the sort before it: avg, sum, sum
    // becomes avg, sum.
    only.erase(std::unique(only.begin(), only.end()), only.end());
    QString sheet_only;
    for (std::size_t i = 0; i < only.size(); ++i) {
        if (i > 0) {
            sheet_only += QStringLiteral(", ");
        }
        sheet_only += _display_name(only[i]);
    }
    // Keeps the heading from standing over an empty line when the fit names cover the whole sheet
    // table.
    if (only.empty()) {
        sheet_only = QStringLiteral("None");
    }

    // This text ends inside an open paragraph, just after a line break, so that the fit names can
    // continue it.
    const QString intro = QStringLiteral(
        "<h3>Entering Custom Functions</h3>"
        "<p>Custom fit formulae and spreadsheet formulae use the same parser rules. For <b>custom fits</b>, "
        "enter a formula for <b>y</b> as a function of <b>x</b> in the front panel custom box, using letters "
        "such as <b>a</b>, <b>b</b> and <b>c</b> for adjustable coefficients.</p>"
        "<p><b>Spreadsheet formulae must start with an = sign</b>. In the spreadsheet a formula can fill an "
        "empty cell or a whole column using values from the same row(s); <b>x</b>, <b>y</b>, <b>sx</b> and "
        "<b>sy</b> refer to the adjacent values in those columns.</p>"
        "<p>Use <b>^</b> for powers, and parentheses or square brackets as needed. A custom fit formula must "
        "contain at least one adjustable coefficient, and <b>x</b> must appear explicitly as the independent "
        "variable. Use explicit multiplication such as <b>b*x</b>, not <b>bx</b>. <b>Logs:</b> <b>ln(x)</b> "
        "and <b>log(x)</b> mean natural log, while <b>log10(x)</b> means base-10 log.</p>"
        "<p><b>Allowed functions in custom fit formulae:</b><br>");
    // The literal between the two lists closes the first paragraph and opens the second; the last
    // one closes that and adds the examples.
    return intro + fit_fn_names + QStringLiteral("</p><p><b>Spreadsheet-only functions:</b><br>") +
           sheet_only +
           QStringLiteral(
               "</p><p><b>Examples:</b> &nbsp;<b>a*x^2+b*x+c</b> &nbsp; | &nbsp;<b>a*exp(-x/b)+c</b> &nbsp; "
               "| "
               "&nbsp;<b>a*sin(b*x+c)+d</b></p>");
}

}  // namespace pravix
