#pragma once
// GraphWindow: the label editor. Edits the graph title, the axis labels and
// the nine legend labels as math text with a live preview, per-label undo,
// and a check box per legend entry; every write goes straight into the main
// window's graph and plot state, which is then redrawn.

#include <QDialog>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/fit_records.hpp"
#include "dialogs/labeleditor/label_editor_form.hpp"
#include "project/project_model.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QTextDocument;

namespace pravix {

namespace plot {
class GraphCanvas;
class LineRecord;
}  // namespace plot

class MainWindow;

class GraphWindow : public QDialog, public label_editor_form::Ui_Dialog {
    Q_OBJECT
public:
    using Entry = std::pair<const char*, const char*>;  // shown text, inserted text

    GraphWindow(MainWindow& main, int px, QString select = {}, QWidget* parent = nullptr);
    ~GraphWindow() override;

    static const std::vector<Entry>& greek();
    static const std::vector<Entry>& functionset();
    void clear_form();

    // ---- label identities and the current view --------------------------
    plot::LineRecord& _active_data_line();
    plot::LineRecord& _active_fit_line();
    bool _active_fit_is_function_line() const;
    void _apply_contextual_button_text();
    plot::LineRecord* _active_excluded_line();
    static bool _persistent_legend_label_id(int label_id);
    void _apply_view_mode_lock();
    project::LineStyleModel* _plot_style_for_id(int label_id);
    void _set_legend_visible_for_id(int label_id, bool visible);
    bool _legend_visible_for_id(int label_id);
    std::string _active_excluded_label_text() const;
    void _set_active_excluded_label_text(const std::string& text);
    static bool _has_user_label(const std::optional<std::string>& text);
    QCheckBox* _checkbox_for_id(int label_id) const;
    QRadioButton* _button_for_id(int label_id) const;
    bool _show_line1_in_current_view() const;
    bool _show_line2_in_current_view() const;
    std::pair<bool, QString> _label_available_in_current_view(int label_id) const;
    void _ensure_valid_label_selection();
    std::string _visible_label_for_id(int label_id);

    // ---- label texts and the cache --------------------------------------
    std::string _default_label_for_id(int label_id);
    std::string _editor_label_for_id(int label_id);
    std::string _prefill_label_for_id(int label_id);
    void _update_label_cache(int label_id, const std::optional<std::string>& text);
    void _set_visible_label_for_id(int label_id, const std::string& text);
    std::string _restore_label_for_id(int label_id);
    bool _editor_button_selected_for_id(int label_id) const;
    void _initialize_label_cache();
    std::pair<int, int> _current_label_key() const;
    void _set_editor_text(const std::string& text, bool transient = false);

    // ---- legend entries -------------------------------------------------
    void find_active();
    void set_chks();
    void remove_label(int id);
    void findButton(int tab, int butt);

    // ---- editing and preview --------------------------------------------
    static QString insert_str(const QString& string, const QString& insert, qsizetype index);
    static QString add_dols(const QString& string);
    static std::pair<int, bool> is_maths(const QString& string, qsizetype pos);
    bool eventFilter(QObject* obj, QEvent* event) override;
    void insert_symbol(int stype);
    void on_text_changed();
    // Draws fullString on the preview, whole and inside the canvas.
    void _draw_preview();
    void undo();
    void redo();

    // ---- reading and writing --------------------------------------------
    void tab_changed(int index);
    void _refresh_editor_for_current_tab();
    void read_axis_label();
    void read_data_label();
    void read_other_label();
    void write_labels(bool flag);

    MainWindow& main;
    int px;
    QString select;
    plot::GraphCanvas* canvas = nullptr;  // the preview: text only, axes hidden
    QString fullString;
    std::optional<std::array<bool, 9>> currentLabels;
    std::optional<std::pair<int, int>> currentIndex;
    std::optional<QString> formError;
    std::map<int, std::string> labelCache;
    bool loadingEditorText = false;
    std::map<std::pair<int, int>, QTextDocument*> docs;  // owned by the window
    QButtonGroup* buttonGroup = nullptr;
    QButtonGroup* buttonGroup_2 = nullptr;
    QButtonGroup* buttonGroup_3 = nullptr;
    QButtonGroup* buttonGroup_4 = nullptr;

private:
    static int checked_position(const QButtonGroup* group);
    QButtonGroup* group_of_tab(int tab) const;
    const FitData& current_record() const;
    void refresh_after_change();
    void set_axis_label(int which, const std::string& text);
};

}  // namespace pravix
