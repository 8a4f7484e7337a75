#pragma once
// HelpWindow: the help guide, six tabbed pages of read-only rich text.

#include <QDialog>
#include <QString>

#include <span>
#include <string_view>

class QDialogButtonBox;
class QTabWidget;
class QWidget;

namespace pravix {

class HelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(int px, QWidget* parent = nullptr);

    // A new parentless page showing `html` in a read-only browser that
    // hands clicked links to the desktop.
    static QWidget* _make_tab(const QString& html);

    static QString _getting_started_text();
    static QString _data_text();
    static QString _fitting_text();
    static QString _line2_text();
    static QString _saving_text();
    // "pi" as it stands, every other name with "()".
    static QString _display_name(std::string_view name);
    // The Custom Functions page, from the formula language's name tables.
    static QString _custom_formula_text();
    // The same page from given tables: the fit formula names and all
    // spreadsheet formula names.
    static QString _custom_formula_text(std::span<const std::string_view> fit_names,
                                        std::span<const std::string_view> sheet_names);

    QTabWidget* tabs = nullptr;
    QDialogButtonBox* button_box = nullptr;
};

}  // namespace pravix
