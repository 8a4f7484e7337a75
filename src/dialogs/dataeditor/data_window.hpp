#pragma once
// The data editor: a modal dialog in which the points of the current line
// are typed, pasted, computed and transformed in a spreadsheet of x, y,
// sigma-y, sigma-x and an optional work column, and saved as a data text
// file that the main window then opens.

#include <QDialog>
#include <QString>

#include <optional>

#include "core/model/fit_records.hpp"
#include "dialogs/dataeditor/data_input_form.hpp"
#include "dialogs/dataeditor/data_text_file.hpp"
#include "dialogs/dataeditor/spreadsheet_table.hpp"

namespace pravix::dataeditor {

class DataWindow : public QDialog, public editdata_form::Ui_Dialog {
    Q_OBJECT
public:
    static constexpr int CORE_COLUMN_COUNT = 4;
    static constexpr const char* TEMP_COLUMN_LABEL = "Work";
    static constexpr const char* XY_COLUMN_SAMPLE = "1.23456789012e-12";
    static constexpr const char* SIGMA_COLUMN_SAMPLE = "-1.23456e-123";
    static constexpr int XY_SIG_FIGS = 12;
    static constexpr int SIGMA_SIG_FIGS = 3;
    static constexpr const char* XY_TEXT_SAVE_FORMAT = "%.11e";
    static constexpr int LARGE_TABLE_WARN_ROWS = 100000;
    static constexpr int VERY_LARGE_TABLE_WARN_ROWS = 500000;

    DataWindow(const QString& pathn, const QString& file, bool modified, const ColumnMapping& colorder,
               bool proj, int px, const std::optional<QString>& blocked_name,
               bool source_is_pravix_text = false, const QString& last_formula_body = {},
               QWidget* parent = nullptr);
    ~DataWindow() override;

    static bool is_number(const QString& s);
    static double canonicalize_xy_value(double value);
    static double canonicalize_xy_value(const QString& value);
    static QString format_xy_value(double value);
    static QString format_xy_value(const QString& value);
    static double canonicalize_sigma_value(double value);
    static double canonicalize_sigma_value(const QString& value);
    static QString format_sigma_value(double value);
    static QString format_sigma_value(const QString& value);

    std::vector<int> _visible_column_indexes() const;
    QString _column_sample_text(int col) const;
    int _column_width_for(int col) const;
    void _apply_column_widths();
    int _bottom_button_width();
    int _table_width() const;
    int _right_panel_width() const;
    void update_table_geometry(bool shrink_to_fit = false);
    void on_cell_changed(int row, int col);
    void add_temp_column();
    bool _confirm_large_table_action(long long rows, const QString& action);
    bool confirm_large_table_open(long long rows);
    bool check_column_for_data() const;
    void fill_range();
    void fill_sigma(int mult);
    void swap_xy();
    TableData get_table_data(bool col3, bool col4);
    int _last_used_row(std::optional<int> columns = std::nullopt) const;
    void reset_length();
    void save_close(bool save_as);
    void add_lines(int rows);
    void insert_line();
    void delete_line();
    void trim_table(bool core_only = false);
    void paste_selection();
    void copy_selection();
    void clear_selection();
    // Rows first to last - 1 get the height 2 x px, in one pass.
    void set_row_heights(int first, int last);

    // The reject of Escape and of the base dialog goes through the same
    // question as a close request.
    void reject() override;

    SpreadsheetTable* table = nullptr;
    QString path;
    QString filename;
    bool modified = false;
    ColumnMapping colorder;
    bool proj = false;
    int px = 9;
    bool data_change = false;
    std::optional<QString> blocked_name;
    bool source_is_pravix_text = false;

Q_SIGNALS:
    // A successful save, just before the run ends accepted: the file
    // written and its column mapping.
    void data_saved(const QString& filename, const pravix::ColumnMapping& mapping);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // True when the window may close: nothing to lose, or "Discard".
    bool may_close();
    bool cell_used(int r, int c) const;
    void write_cell(int r, int c, const QString& text);
    void paste_cell(int r, int c, const QString& text);
};

}  // namespace pravix::dataeditor
