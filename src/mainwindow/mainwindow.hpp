#pragma once
// The program's one main window. It owns the central state that the graph,
// fit, line, interaction and project code share; their members are defined
// in src/mainwindow/graph*.cpp, fit*.cpp, lines*.cpp, interaction*.cpp, and
// the shell's own in mainwindow*.cpp.

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/gausswatch.hpp"
#include "app/timed_text.hpp"
#include "core/formula/model.hpp"
#include "core/model/qvclasses.hpp"
#include "core/model/qvconstants.hpp"
#include "core/model/types.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/line_record.hpp"
#include "plot/navigation_tool.hpp"
#include "plot/scalar_ticker.hpp"
#include "project/project_constants.hpp"
#include "project/project_model.hpp"

class QAction;
class QCloseEvent;
class QContextMenuEvent;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QToolButton;

namespace Ui {
class MainWindow;
}

namespace pravix {

class HistWindow;

class ProjectController;

// The five results of turning a built-in definition into a model.
struct FunctionDefinition {
    ModelFunction fn;
    formula::OdrModelFunction odrfn;
    std::vector<Number> coeffs;
    std::vector<std::string> letters;
    std::string info;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // ---- application shell ---------------------------------------------
    static QStringList _mounted_volume_paths();
    QString _preferred_file_dialog_path() const;
    QList<QUrl> _file_dialog_sidebar_urls() const;
    static bool _use_custom_file_dialog();
    bool event(QEvent* event) override;
    void tab_show();
    void closeEvent(QCloseEvent* event) override;
    void about_box();
    void show_help_guide();
    void licence_box();
    void file_list(const QString& file);
    void menu_bar();
    void save_settings();
    void load_settings();
    void quit_app();
    void timed_text(const QString& txt, double tim = 5.0);
    void resids_changed();
    void hist_changed();
    void update_main(bool starting);

    // ---- graph rendering and plot state (graph*.cpp) --------------------
    void replot(bool autoscale);
    void sync_plot_state_from_artists();
    void open_figure_options();
    void clear_persistent_axis_limits_from_home();

    // ---- fit workflow (fit*.cpp) ----------------------------------------
    void new_form();
    void reset_form(int opening);
    void choose_fn(bool param);
    void get_params(bool gauss, bool openpks = false, std::optional<QString> previous = std::nullopt);
    void trial_toggled(bool checked);
    void weight_checked();
    void run_fit(bool opening, bool spline_dialog = false);
    void set_lims(bool reset, bool check, bool mouse = false,
                  std::optional<int> dataset_index = std::nullopt);
    void read_limits();
    FunctionDefinition from_fdef(const std::string& definition);

    // ---- lines, views and data points (lines*.cpp) ----------------------
    static double _safe_extension_factor(const QVariant& value, double fallback = 10.0);
    void edit_current_line_extension();
    void _toggle_scalefit();
    void _sync_scalefit_button_ui();
    void _sync_line_selector();
    void _clear_residual_view();
    void line_selector_changed(int index);
    void checkbox_changed();
    void clear_line2(bool wtck = false);
    void _show_context_menu(const QPoint& pos);
    void trigger_box(bool ex);
    void line_select(const plot::CanvasEvent& press, const plot::CanvasEvent& release);
    void _update_graph_toolbar_buttons();
    void recombine_data(bool replot);
    void remove_subtract(bool replot);

    // ---- graph interaction (interaction*.cpp) ---------------------------
    void print_file();
    void graph_layout(const QString& select = QStringLiteral("default"));
    void hist_plot();
    void get_formula();
    void enable_xerr(bool reset = false, bool messg = true, bool wtck = true);
    void set_xerror(bool fit = true, bool clear = false);
    void set_custom();
    void set_fonts();
    void get_gauss();
    void mouse_move(const plot::CanvasEvent& event);
    void slider_changed();
    void slider2_changed(bool first = false);
    void zoom_toggle();
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void on_pick(const plot::PickEvent& event);
    void on_press(const plot::CanvasEvent& event);
    void on_release(const plot::CanvasEvent& event);
    void show_limits(bool plot, bool opening = false);

    // ---- project and data file workflow ---------------------------------
    void edit_data(bool blank);

    // Still to be declared with their code, by subsystem:
    // graph: is_number, colour_conv, _style_float, num_deriv, smart_format,
    //   _figure_style_targets, _apply_figure_style_targets, _generated_line2_active,
    //   _is_default_function_line_label, _line2_has_content, _show_line1_in_current_view,
    //   _show_line2_in_current_view, _show_line2_data_in_current_view, _visible_dataset_indices,
    //   _line_style_from_artist, _line_style_from_values, _style_value, _scaled_marker_size,
    //   _sync_linesize_from_plot_state, _apply_marker_scale_sizes, _excluded_source_line,
    //   _excluded_marker_for_dataset, _apply_excluded_line_appearance, _apply_line_style,
    //   _axis_limit_tuple, set_persistent_axis_limits, clear_persistent_axis_limits,
    //   _collect_plot_state, serialise_plot_state, get_projdata, apply_plot_state, set_projdata,
    //   sanitize_marker, _replot_limits, _prepare_plot_axes, _add_primary_and_overlay_lines,
    //   _draw_errorbars_and_sub_lines, _apply_persistent_axis_limits, _finalize_replot,
    //   _line_in_legend, make_combined_legend, _line_x_position, _line1_integral_span, plot_int,
    //   intersections, marker_conv.
    // fit: weight_silently, get_peaks_info, fit_spline, _sync_generated_function_line_label,
    //   fit_parameter, _apply_fit_result, multi_peak, get_custom, fft_estimate, set_function.
    // lines: _limit_lines_for_dataset, _set_limit_line_positions, _restore_limit_display_for_dataset,
    //   _restore_saved_limit_display_for_dataset, _show_limit_lines_for_dataset, _line_extension_name,
    //   _current_line_extension_editable, _extension_menu_text, _sync_control_availability,
    //   _sync_mode_ui, _set_residual_button_state, _sync_residual_view_mode, set_checked_silently,
    //   _sync_xerr_controls_for_current_line, _restore_fit_controls, _is_builtin_function_label,
    //   _custom_function_for_record, _custom_function_for_ui, _restore_custom_function, swap_lines,
    //   copy_fitinfo, rempoints, ex_one_point, expoint, recombine_data, reorder, scale_to_fit,
    //   _refresh_fits_after_scale_mode_change, _release_scalefit_button, _copy_array_or_none,
    //   _dataset_array_snapshot, _clear_baseline_snapshot, _restore_dataset_array_snapshot,
    //   _voigt_ratio_from_function_name, _function_from_fit_record, _interpolated_fit_values,
    //   _baseline_model_values, baseline_subtract, remove_subtract.
    // interaction: onPrintClosed, pick_cursor, _artist_has_trackable_data, _cursor_data_artist,
    //   _cursor_fit_artist, _cursor_calc_artist, pick_peaks, reset_gauss, remove_subs, remove_fit,
    //   remove_int, get_label_size, _draggable_limit_dataset.
    // data files: _clear_current_line_results_for_data_open, _load_raw_data_table,
    //   _find_header_row. Project saving: set_proj_ui.

    // ---- scale and form ---------------------------------------------------
    std::unique_ptr<Ui::MainWindow> ui;
    double dpix = 95.0;
    double dpiscale = 0.1;
    int px = 9;
    ProjectController* project = nullptr;  // the project controller, once built

    // ---- central state, in assignment order -------------------------------
    int resfont = 10;
    int custfont = 10;
    std::array<FitData, 2> dsets{};
    int c_line = 0;
    std::string view_mode{VIEW_MODE_LINE1};
    OptArray baseline_ydata;
    std::optional<int> baseline_line_index;
    std::optional<FitData> baseline_snapshot;
    bool exbox = false;
    std::string unwtdLabel = "$Unweighted\\ Fit$";
    std::string exlineLabel = "$Excluded\\ Data$";
    std::string exlineLabel2 = "$Excluded\\ Data2$";
    std::string dlabel;
    std::string derivAxisLabel;
    std::optional<std::vector<std::string>> letters;
    std::string info;
    ModelFunction fn;
    formula::OdrModelFunction odrfn;
    std::string customfn = "a*x^2+b*x+c";
    std::string last_data_formula;
    bool dataflag = false;
    bool _resids_hidden_by_full_graph = false;
    bool _resids_checked_before_full_graph = false;
    std::string projname;
    bool modified = false;
    QString path;
    QString imagePath;
    std::string project_storage_format{project::NATIVE_PROJECT_FORMAT};
    project::DisplayModel plot_state;
    bool resetting_defaults = false;
    std::optional<plot::LineRecord> compline, pbandl, pbandu, fbandl, fbandu, exline, exline2, intline;
    bool deriv = false;
    QStringList pxtlist;
    bool scalefit = true;
    bool scalefit_busy = false;
    double marker_scale = 1.0;
    int minor_line_weight = 0;
    int resid_marker_size = 7;
    std::array<int, 14> msize{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::array<double, 14> lwidth1{1.2, 1.5, 1.8, 2.0, 2.2, 2.4, 2.8, 3.2, 3.6, 4.0, 4.4, 4.8, 5.2, 5.6};
    std::array<double, 14> lwidth2{1.2, 1.5, 1.5, 1.8, 1.8, 2.0, 2.0, 2.2, 2.2, 2.4, 2.4, 2.6, 2.6, 2.8};
    int linesize = 6;
    int showcross = 0;
    std::optional<plot::TextRecord> txt;
    int gauss = 0;
    double lgratio = 0.5;
    std::array<std::optional<std::pair<double, double>>, 10> peakpos{};
    int peakn = 1;
    bool plotoff = true;
    std::vector<double> fontratios{1.2, 0.8, 0.75};
    double lmargin = 10;
    double rmargin = 10;
    bool needsave = false;
    QStringList recentfiles;
    int lowlim_n = 0;
    int highlim_n = 99;
    bool mousedown = false;
    bool movinglow = false;
    bool movinghigh = false;
    std::optional<int> limit_drag_dataset;
    std::optional<QRect> printgeo;
    bool nofit = true;
    double axisThick = 2.0;
    double tickThick = 2.0;
    int tickLength = 8;
    bool fullBox = true;
    std::map<int, plot::LineRecord> sub_lines;
    bool checkflag = false;

    // ---- graph objects and the control row --------------------------------
    // canvas1 is the main figure with its axes (ax1f1) and twin axes
    // (twinax1); canvas2 the residual figure with its axes (ax1f2).
    plot::GraphCanvas* canvas1 = nullptr;
    plot::GraphCanvas* canvas2 = nullptr;
    plot::LineRecord line1, lowline, highline, lowline2, highline2, fitline, line2, fitline2;
    plot::LineRecord residline;
    plot::NavigationTool* toolbar = nullptr;
    QLineEdit* slideval = nullptr;
    QSlider* slider = nullptr;
    QLineEdit* slideval2 = nullptr;
    QSlider* slider2 = nullptr;
    QPushButton* legendck = nullptr;
    QToolButton* scalefitbtn = nullptr;
    QMenu* scalefitmenu = nullptr;
    QAction* editExtensionAction = nullptr;
    QPushButton* graphsettingsbtn = nullptr;
    QSharedPointer<plot::ScalarTicker> xformatter, yformatter, y2formatter, tformatter;
    plot::LineRecord xcross, ycross, twinxcross, twinycross;
    GaussWatch* gaussWatch = nullptr;
    plot::RectangleSelector* rs = nullptr;
    HistWindow* hist_form = nullptr;

    // ---- made by the form steps -------------------------------------------
    QMenu* recent = nullptr;
    QAction* actionUserGuide = nullptr;
    std::unique_ptr<QSignalBlocker> sigmablk, cusblk, preblk, fnblk, fchooseblk;

    // ---- links to the project controller ----------------------------------
    // Saving for the close question (true only once the file was written)
    // and opening a file by origin; unset until the controller exists.
    std::function<bool()> save_project_hook;
    std::function<void(int reopen, const QString& file)> open_file_hook;
    // A file handed over by the command line or the desktop: opened like a
    // recent-files entry, then offered to the recent-files list.
    void handle_open_file_request(const QString& file);
    void handle_open_file_request(const QUrl& url);
    // Set by the settings reset: the new instance starts once this window
    // has really closed.
    bool relaunch_on_close = false;
    // The private folder for the per-line data files of an opened project;
    // only files in it are deleted on closing.
    QString private_data_folder();

private:
    bool save_project_for_close();
    void remove_per_line_files();
    void open_recent(const QString& file);
    void build_graphs();
    void build_control_row();
    void connect_actions();
    void not_built_yet(const char* what);

    std::unique_ptr<TimedText> messages_;
    std::unique_ptr<QTemporaryDir> pxt_dir_;
    QUrl last_requested_url_;
};

}  // namespace pravix
