#pragma once
// The data editor's table: a QTableWidget whose cells may hold formulas
// such as "=2*x+1" or "=sin(x)", evaluated for their own row; Ctrl+D fills
// the top-left selected cell down.

#include <QPointer>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/dataeditor/series_fill.hpp"
#include "dialogs/dataeditor/sheet_aliases.hpp"

namespace pravix::dataeditor {

// The number a cell text reads as; NaN for anything else. Never fails.
double _to_float(const QString& s);

// The named settings of a new table.
struct SheetSettings {
    std::optional<int> font_px;
    std::optional<QString> font_family;
    bool bold = false;
    QString last_formula_body;
};

class SpreadsheetTable : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int FORMULA_ROLE = Qt::UserRole;
    static constexpr int DISPLAY_SIG_FIGS = 12;
    static constexpr int SIGMA_DISPLAY_SIG_FIGS = 3;
    static constexpr Qt::Alignment DEFAULT_ALIGNMENT = Qt::AlignCenter;

    using Settings = SheetSettings;

    static QStringList default_headers();

    explicit SpreadsheetTable(int rows = 200, const QStringList& headers = default_headers(),
                              QWidget* parent = nullptr, const Settings& settings = Settings());
    ~SpreadsheetTable() override;

    // Builds a table in the place of `existing` (which must have a parent
    // widget) and deletes `existing`. Throws ValueError without a parent.
    static SpreadsheetTable* install_into(QTableWidget* existing,
                                          const QStringList& headers = default_headers(),
                                          const Settings& settings = Settings());

    // While a Block lives the table's signals are blocked and _updating is
    // raised; blocks nest.
    class Block {
    public:
        explicit Block(SpreadsheetTable& table);
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

    private:
        SpreadsheetTable& table_;
        std::optional<QSignalBlocker> blocker_;
    };
    [[nodiscard]] Block _block() { return Block(*this); }

    void _apply_font_px(int px, const std::optional<QString>& family = std::nullopt, bool bold = false);
    static QString _pretty(const QString& body);
    std::map<QString, int> _headers_map() const;
    void refresh_aliases();
    std::map<std::string, double> _env_for_row(int r) const;
    static int _sig_figs_for_col(std::optional<int> col);
    static QString _fmt(double v, std::optional<int> col = std::nullopt);
    QString _text(int r, int c) const;
    static void _apply_default_alignment(QTableWidgetItem* item);
    QTableWidgetItem* _ensure_item(int r, int c);
    QString _formula_error_tooltip(const QString& body, const QString& error) const;
    double _eval(const QString& expr, int r) const;
    void _on_item_changed(QTableWidgetItem* it);
    void _set_formula(int r, int c, const QString& body);
    void edit_formula();
    void fill_down();
    void recalc_selection();
    void recalc_all();
    void set_column(const QString& header, const std::vector<std::optional<double>>& values);
    void set_column(const QString& header, const std::vector<std::optional<QString>>& values);
    std::vector<double> get_column(const QString& header) const;
    ColumnStats column_stats(int col);
    bool _cell_has_value(int r, int col);
    void _transform_column(int col, const QString& func_name, const std::function<double(double)>& pyfunc,
                           bool requires_positive = false);

    // The selected cells, for the editor window.
    QModelIndexList selected_cells() const { return selectedIndexes(); }
    // The stored formula of a cell, empty when it holds none.
    QString formula_of(int r, int c) const;
    const AliasTable& aliases() const { return _alias_col; }
    int updating() const { return _updating; }

    QString last_formula_body;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    HeaderTexts header_texts() const;
    int resolve_column(const QString& header) const;
    // Evaluates the formula cell (r, c) again, with bound formulas cached in
    // `cache` by body; writes the value or the failed form.
    class Recalc;
    void _next(int r, int c);

    int _updating = 0;
    AliasTable _alias_col;
    // The widget this table replaced, until its deferred deletion runs; it
    // goes with the table at the latest.
    QPointer<QWidget> replaced_;
};

}  // namespace pravix::dataeditor
