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
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/peak_click_notifier.hpp"
#include "app/timed_text.hpp"
#include "core/formula/model.hpp"
#include "core/model/fit_records.hpp"
#include "core/model/open_origins_and_view_modes.hpp"
#include "core/model/point_sets.hpp"
#include "core/model/types.hpp"
#include "mainwindow/context_menu.hpp"
#include "mainwindow/graph_figure_style.hpp"
#include "mainwindow/scope_guards.hpp"
#include "mainwindow/settings_choice.hpp"
#include "plot/curve_math.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/line_record.hpp"
#include "plot/navigation_tool.hpp"
#include "plot/scalar_ticker.hpp"
#include "project/dataimport/raw_table.hpp"
#include "project/project_constants.hpp"
#include "project/project_model.hpp"

class QAbstractButton;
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
struct FitRunOutcome;

// The five results of turning a built-in definition into a model.
struct FunctionDefinition {
    ModelFunction fn;
    formula::OdrModelFunction odrfn;
    std::vector<Number> coeffs;
    std::vector<std::string> letters;
    std::string info;
    formula::PlainModelFunction plainfn;
};

// The custom formula's model in its three forms.
struct CustomModel {
    ModelFunction fn;
    formula::OdrModelFunction odrfn;
    formula::PlainModelFunction plainfn;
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
    // Line styles (graph_styles.cpp).
    static bool is_number(const std::string& s);
    static plot::ColourSpec colour_conv(const plot::ColourSpec& col);
    static double _style_float(const std::string& value, double fallback);
    static std::string _style_value(const std::string& value, const std::string& fallback);
    static project::LineStyleModel _line_style_from_artist(const plot::LineRecord* line,
                                                           std::optional<bool> legend_visible = std::nullopt);
    static project::LineStyleModel _line_style_from_values(
        const std::string& label, const plot::ColourSpec& color, const std::string& linestyle,
        double linewidth, const plot::MarkerSpec& marker, double markersize,
        const plot::ColourSpec& markerfacecolor, const plot::ColourSpec& markeredgecolor,
        const std::string& fillstyle = std::string(), std::optional<bool> legend_visible = std::nullopt);
    plot::MarkerSpec marker_conv(const plot::MarkerSpec& mark) const;
    // A value the line rejects keeps the line's own and is logged once.
    void _apply_line_style(plot::LineRecord& line, const project::LineStyleModel& style);
    double _scaled_marker_size(const plot::MarkerSpec& marker, bool dotted_override = false) const;
    void _apply_marker_scale_sizes(bool first = false);
    void _sync_linesize_from_plot_state(const project::DisplayModel* display);
    plot::LineRecord& _excluded_source_line(int dataset_index);
    plot::MarkerSpec _excluded_marker_for_dataset(int dataset_index);
    void _apply_excluded_line_appearance(plot::LineRecord& line, int dataset_index);
    // Plot state and persistent limits (graph_plot_state.cpp).
    project::DisplayModel _collect_plot_state() const;
    void sync_plot_state_from_artists();
    std::vector<std::string> serialise_plot_state() const;
    // The 35-value list of the graph as drawn now (nothing stored).
    std::vector<std::string> get_projdata() const;
    void apply_plot_state();
    // Replaces the record by one read from the older 35-value list.
    void set_projdata(const std::vector<std::string>& projdata);
    // A stored marker that no line takes becomes "" (not set).
    std::string sanitize_marker(const std::string& marker) const;
    static std::optional<project::AxisRange> _axis_limit_tuple(std::optional<project::AxisRange> values);
    static std::optional<project::AxisRange> _axis_limit_tuple(
        const std::optional<std::vector<std::string>>& values);
    void set_persistent_axis_limits(std::optional<project::AxisRange> xlim,
                                    std::optional<project::AxisRange> ylim,
                                    std::optional<project::AxisRange> twin_ylim = std::nullopt);
    void clear_persistent_axis_limits(bool mark_dirty = true);
    void clear_persistent_axis_limits_from_home();
    // Redraw (graph_replot.cpp).
    plot::XLimits _replot_limits();
    void _prepare_plot_axes();
    // The line's record drawn from the shared copies of its points (no copy
    // when they are current).
    void _share_line_points(int dataset_index);
    void _add_primary_and_overlay_lines(double lwidth2);
    void _draw_errorbars_and_sub_lines(double lwidth2);
    void _apply_persistent_axis_limits();
    void _finalize_replot(bool autoscale, std::pair<double, double> xlims, std::pair<double, double> ylims,
                          std::pair<double, double> twylims);
    void replot(bool autoscale);
    // View predicates (graph_views.cpp).
    bool _generated_line2_active() const;
    bool _line2_has_content() const;
    bool _show_line1_in_current_view() const;
    bool _show_line2_in_current_view() const;
    bool _show_line2_data_in_current_view() const;
    std::vector<int> _visible_dataset_indices() const;
    static bool _is_default_function_line_label(const std::optional<std::string>& label);
    // Legend (graph_legend.cpp).
    bool _line_in_legend(const plot::LineRecord& line) const;
    // One legend of the main axes' lines and, with `ax2`, the twin axes'.
    void make_combined_legend(plot::GraphCanvas* ax1, bool ax2 = false);
    static std::optional<double> _line_x_position(const plot::LineRecord& line);
    // Derivative, integral and crossings (graph_derived.cpp).
    static std::pair<Array, Array> num_deriv(const Array& xlist, const Array& ylist);
    std::pair<std::size_t, std::size_t> _line1_integral_span(const Array& xdata) const;
    void plot_int(bool deriv, bool clear_axis = false);
    void intersections(double rtol = 1e-12, double atol = 1e-12);
    static std::string smart_format(double val, int decimals = 5);
    // Graph-style dialog driver (graph_figure_style.cpp).
    std::vector<FigureStyleTarget> _figure_style_targets() const;
    void _apply_figure_style_targets(const FigureStyles& styles);
    // The state at the dialog's opening, and applying one set of values.
    FigureStyleValues _figure_baseline_values() const;
    void _apply_figure_values(const FigureStyleValues& values, bool push_history = true);
    void open_figure_options();

    // ---- fit workflow (fit*.cpp) ----------------------------------------
    void weight_silently(const std::vector<QAbstractButton*>& boxes,
                         const std::vector<std::optional<bool>>& check, const std::vector<bool>& enable);
    void trial_toggled(bool checked);
    void weight_checked();
    void new_form();
    void reset_form(int opening);
    void choose_fn(bool param);
    bool get_params(bool gauss, bool openpks = false, std::optional<QString> previous = std::nullopt);
    // (count or none when cancelled, complete name)
    std::pair<std::optional<int>, QString> get_peaks_info(std::optional<int> npeaks, const QString& fname);
    void run_fit(bool opening, bool spline_dialog = false);
    void fit_spline(bool opening, bool show_dialog = false);
    void _sync_generated_function_line_label();
    void fit_parameter(bool opening);
    void _apply_fit_result(const FitResult& result, int line_index);
    // The same for a kept run, its curves drawn from its shared arrays.
    void _apply_fit_outcome(const FitRunOutcome& outcome, int line_index);
    void _apply_fit_curves(const FitResult& result, int line_index, const FitRunOutcome* kept);
    void multi_peak();
    void set_lims(bool reset, bool check, bool mouse = false,
                  std::optional<int> dataset_index = std::nullopt);
    void read_limits();
    std::optional<CustomModel> get_custom();
    FunctionDefinition from_fdef(const std::string& definition);
    std::optional<std::array<double, 3>> fft_estimate();
    bool set_function(const std::string& func);
    // How set_function takes `func`, found without changing anything: a
    // model it sets up, a built-in name without one (it throws), or a
    // formula it cannot build (it asks for another).
    enum class FunctionCheck { usable, no_model, formula_not_built };
    FunctionCheck check_function(const std::string& func);
    // The model with plain coefficients of the current function (Function
    // Mode evaluates through it).
    formula::PlainModelFunction plainfn;
    // The fit range made the whole of line `dataset_index`, its ends written
    // into the boxes; the boxes are not read.
    void reset_fit_range(int dataset_index);
    // The residual graph rebuilt from residline (empty when not fitted).
    void redraw_residuals(bool fitted);
    // The last run of each line with its inputs (fit_reuse.hpp): a run of
    // the same inputs takes this outcome instead of solving again.
    std::array<std::shared_ptr<const FitRunOutcome>, 2> last_fit_runs{};

    // ---- lines, views and data points (lines*.cpp) ----------------------
    // Switching lines and views.
    bool swap_lines(bool fit = true, std::optional<int> target_line = std::nullopt, bool refit = true,
                    bool restore_scalefit = true);
    void line_selector_changed(int index);
    void _sync_mode_ui();
    void _sync_line_selector();
    void _sync_xerr_controls_for_current_line();
    void _restore_fit_controls(const FitRecord* fit_record);
    // Control availability and the option boxes.
    void _sync_control_availability();
    void _sync_residual_view_mode();
    void _set_residual_button_state(bool hidden);
    void _clear_residual_view();
    void checkbox_changed();
    void set_checked_silently(const std::vector<QAbstractButton*>& boxes,
                              const std::vector<std::optional<int>>& values);
    // Custom-formula record rules.
    static bool _is_builtin_function_label(const std::string& function_name);
    static std::string _custom_function_for_record(const std::string& function_name,
                                                   const std::string& custom_function = {});
    static std::string _custom_function_for_ui(const FitRecord* fit_record);
    void _restore_custom_function(const FitRecord* fit_record);
    // Line 2 as a whole.
    void clear_line2(bool wtck = false);
    void _show_context_menu(const QPoint& pos);
    void copy_fitinfo();
    // Fit-range limit lines.
    std::pair<plot::LineRecord*, plot::LineRecord*> _limit_lines_for_dataset(int dataset_index);
    void _set_limit_line_positions(int dataset_index, double low_x, double high_x);
    bool _restore_limit_display_for_dataset(int dataset_index);
    bool _restore_saved_limit_display_for_dataset(int dataset_index);
    bool _show_limit_lines_for_dataset(int dataset_index) const;
    // Fit-line extension.
    static double _safe_extension_factor(const QVariant& value, double fallback = 10.0);
    QString _line_extension_name(std::optional<int> dataset_index = std::nullopt) const;
    bool _current_line_extension_editable() const;
    QString _extension_menu_text();
    void edit_current_line_extension();
    void _toggle_scalefit();
    void _sync_scalefit_button_ui();
    void scale_to_fit(bool fit);
    void _refresh_fits_after_scale_mode_change();
    void _release_scalefit_button();
    void _update_graph_toolbar_buttons();
    // Deleting and excluding points.
    void trigger_box(bool ex);
    void line_select(const plot::CanvasEvent& press, const plot::CanvasEvent& release);
    void rempoints(const std::vector<std::size_t>& ind);
    // A Ctrl+click pick: excludes the point nearest the click when the pick
    // hit the current line's data outside Full Graph. True when one went.
    bool ex_one_point(const plot::PickEvent& event);
    void ex_one_point(const std::vector<std::size_t>& ind);
    void expoint(const std::vector<std::size_t>& ind);
    // Makes or refreshes the excluded-points plot line of a line.
    void _update_excluded_line(int dataset_index);
    // Disarms the box gesture (Escape, line and view switches).
    void _disarm_box_selector();
    // Watches the window for Escape, which disarms the box gesture.
    void _install_box_escape();
    // The project controller's data-removal path (redraws and refits);
    // without a controller the data lines are redrawn from the arrays.
    void _open_after_data_removal();
    // Restoring points.
    void recombine_data(bool ex);
    void reorder();
    // Baseline subtraction.
    void baseline_subtract();
    void remove_subtract(bool replt);
    void _clear_baseline_snapshot();
    points::ArraySnapshot _dataset_array_snapshot(int line_index) const;
    void _restore_dataset_array_snapshot(int line_index, const points::ArraySnapshot& snapshot);
    static OptArray _copy_array_or_none(const OptArray& values);
    double _voigt_ratio_from_function_name(const std::string& function_name) const;
    // The model of a record and, through `nparams`, how many parameters it takes.
    ModelFunction _function_from_fit_record(const FitRecord& fit_record, std::size_t* nparams = nullptr);
    OptArray _interpolated_fit_values(int line_index, std::span<const double> xdata) const;
    Array _baseline_model_values(int line_index, const FitRecord& fit_record, std::span<const double> xdata);
    // New data in a line: forgets that line's baseline subtraction.
    void _forget_baseline_for_line(int line_index);
    // A key of the x values of all three point sets of the subtracted line
    // at the subtraction: another key means the line holds new data.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> baseline_xkey;

    // ---- graph interaction (interaction*.cpp) ---------------------------
    void print_file();
    void onPrintClosed(const QRect& geometry);
    void graph_layout(const QString& select = QStringLiteral("default"));
    void hist_plot();
    void get_formula();
    void enable_xerr(bool reset = false, bool messg = true, bool wtck = true);
    void set_xerror(bool fit = true);
    void set_custom();
    void set_fonts();
    void pick_cursor(int ctype, bool redraw, bool rescale = false);
    static bool _artist_has_trackable_data(const plot::LineRecord* artist);
    const plot::LineRecord* _cursor_data_artist() const;
    const plot::LineRecord* _cursor_fit_artist() const;
    const plot::LineRecord* _cursor_calc_artist() const;
    void pick_peaks();
    void get_gauss();
    void reset_gauss(bool zero);
    void mouse_move(const plot::CanvasEvent& event);
    void slider_changed();
    void slider2_changed(bool first = false);
    void zoom_toggle();
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void remove_subs();
    void remove_fit();
    void remove_int();
    void on_pick(const plot::PickEvent& event);
    std::array<double, 4> get_label_size() const;
    std::optional<int> _draggable_limit_dataset() const;
    void on_press(const plot::CanvasEvent& event);
    void on_release(const plot::CanvasEvent& event);
    void show_limits(bool plot, bool opening = false);
    // The drag step of a pointer motion in cursor mode 0.
    void _drag_limit_line(const plot::CanvasEvent& event);
    // The bodies of the two event handlers, run in the guard.
    void _run_context_menu(const QPoint& global_pos);
    void _leave_graph_modes();
    // The window state the graph's context menu is built from.
    ContextMenuState _context_menu_state() const;
    // Shows on canvas1's overlay layer the crosshair lines and the read-out
    // of the cursor mode and hides the rest, making again what a redraw
    // removed; `fresh_text` empties the read-out. A redraw should call it.
    void _sync_cursor_overlay(bool fresh_text);
    // Applies what the settings window handed back (its Ok or its reset);
    // set_fonts runs the window and hands its members over.
    void _apply_settings_choice(const SettingsChoice& choice);

    // ---- project and data file workflow ---------------------------------
    void edit_data(bool blank);
    void _clear_current_line_results_for_data_open();
    // The table and the own-format flag, or none and none after the
    // reader's message was shown. `bytes`: the file's content in memory.
    std::pair<std::optional<dataimport::RawTable>, std::optional<bool>> _load_raw_data_table(
        const QString& filename, bool project, const std::string* bytes = nullptr);
    std::optional<std::int64_t> _find_header_row(dataimport::RawTable& data);

    // ---- project saving ---------------------------------------------------
    void set_proj_ui();

    // Still to be declared with their code, by subsystem:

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
    std::optional<points::ArraySnapshot> baseline_snapshot;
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
    double tickLength = 8;
    bool tickLengthFromSlider = false;  // set by a print window's tick slider: shown with a decimal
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
    // What the cursor put on canvas1's overlay layer (gone when cleared).
    struct CursorOverlay {
        QPointer<plot::SeriesPlottable> xcross, ycross, twinxcross, twinycross;
        QPointer<plot::TextItem> txt;
    } cursor_overlay;
    GaussWatch* gaussWatch = nullptr;
    plot::RectangleSelector* rs = nullptr;
    HistWindow* hist_form = nullptr;

    // ---- graph state of the redraw (graph*.cpp) ---------------------------
    // Drawing off for a scope: every way out, errors included, puts
    // `plotoff` back as it was.
    class PlotOff : public FlagOn {
    public:
        explicit PlotOff(MainWindow& w) : FlagOn(w.plotoff) {}
    };
    // Shared copies of each line's arrays for drawing, remade only when
    // the line's arrays change.
    struct GraphArrays {
        plot::SharedArray x, y, xweights, yweights, exx, exy, exxweights, exyweights;
    };
    std::array<GraphArrays, 2> graph_arrays{};
    // Full-window paints asked for while a PaintHold is on are made once,
    // synchronously, when the last hold ends (graph_paint_hold.cpp). A
    // quiet hold also keeps the figures from painting and the redraw from
    // running the event loop until then, and always paints at its end.
    class PaintHold {
    public:
        explicit PaintHold(MainWindow& w, bool quiet = false);
        ~PaintHold();
        PaintHold(const PaintHold&) = delete;
        PaintHold& operator=(const PaintHold&) = delete;

    private:
        MainWindow& w_;
        bool quiet_;
    };
    void repaint_window();
    void repaint_widget(QWidget* part);
    int paint_holds = 0;
    int quiet_paint_holds = 0;
    bool paint_owed = false;
    // Style values already reported as rejected (each is logged once).
    std::set<std::string> graph_style_errors;
    // The twin y range was fixed in this redraw (flat derivative, stored limit).
    bool twin_range_fixed = false;

    // ---- made by the form steps -------------------------------------------
    QMenu* recent = nullptr;
    QAction* actionUserGuide = nullptr;
    std::unique_ptr<QSignalBlocker> sigmablk, cusblk, preblk, fnblk, fchooseblk;

    // ---- links to the project controller ----------------------------------
    // Saving for the close question (true only once the file was written)
    // and opening a file by origin; unset until the controller exists.
    std::function<bool()> save_project_hook;
    // The Save As flow; true only once the project was written.
    std::function<bool()> save_project_as_hook;
    std::function<void(int reopen, const QString& file)> open_file_hook;
    // A file handed over by the command line or the desktop: opened like a
    // recent-files entry, then offered to the recent-files list.
    void handle_open_file_request(const QString& file);
    void handle_open_file_request(const QUrl& url);
    // Set by the settings reset: the new instance starts once this window
    // has really closed.
    bool relaunch_on_close = false;
    // What starts the new instance (tests put their own in; unset: a
    // detached process).
    std::function<bool(const QString& program, const QStringList& arguments)> relaunch_starter;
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

    std::unique_ptr<ProjectController> project_owner_;
    std::unique_ptr<TimedText> messages_;
    std::unique_ptr<QTemporaryDir> pxt_dir_;
};

}  // namespace pravix
