#pragma once
// GraphCanvas: one figure with its main axes, a twin y axis sharing x, the
// records drawn on them, math-text titles, a legend, mouse events in data
// coordinates, picking, a rectangle selector, pan and zoom, and an overlay
// layer that redraws alone (crosshairs, read-out, rubber band).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/line_record.hpp"
#include "plot/math_text.hpp"
#include "plot/qcp.hpp"
#include "plot/scalar_ticker.hpp"

namespace pravix::plot {

// The automatic range's room at each end, as a share of the data's span.
inline constexpr double kAutoMargin = 0.05;
// The automatic range of data from `lo` to `hi`: equal ends widened, then
// `margin` of the span added at both ends, as far as the doubles go: finite
// for finite data, and holding it.
QCPRange automatic_range(double lo, double hi, double margin = kAutoMargin);
// The range an axis shows for `r`: `r` where the axes take it, else the
// nearest one they take. QCustomPlot's axes refuse ends or spans beyond
// 1e250 and spans under 1e-280, and would keep their old range.
QCPRange axis_range(QCPRange r);

class SeriesPlottable;
class TextItem;
class MathLegend;
class RectangleSelector;

struct CanvasEvent {
    QPointF pixel;   // display pixels from the canvas' left and bottom edges
    QPointF widget;  // widget coordinates (y down)
    bool in_axes = false;
    std::optional<double> x;   // main x data
    std::optional<double> y;   // main y data
    std::optional<double> y2;  // twin y data
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
    bool dblclick = false;
};

struct PickEvent {
    int tag = 0;                       // the picked line's tag
    std::string label;                 // and its label
    std::vector<std::size_t> indices;  // points within the pick radius
    CanvasEvent mouse;
};

enum class NavMode { none, pan, zoom };
// Pan and zoom restricted to one axis while the x or y key is held.
enum class AxisLock { none, x, y };
enum class Layer { main, overlay };

class GraphCanvas : public QCustomPlot {
    Q_OBJECT
public:
    explicit GraphCanvas(double dpi = 80.0, QWidget* parent = nullptr);
    ~GraphCanvas() override;

    double dpi() const { return dpi_; }
    double px(double points) const { return points_to_pixels(points, dpi_); }

    // ---- content, rebuilt at each redraw -------------------------------
    // Removes every record, text and the legend (overlay content stays
    // unless `overlay` is true).
    void clear_axes(bool overlay = false);
    // Adds a snapshot of the record; an unlabelled record is named
    // "_child<N>" (N: the number of artists on its axes) and so is `line`.
    SeriesPlottable* add_line(LineRecord& line, Layer layer = Layer::main);
    void add_errorbars(const ErrorBarRecord& bars);
    void add_bars(const BarRecord& bars);
    TextItem* add_text(const TextRecord& text, Layer layer = Layer::main);
    // The lines on an axes in the order they were added.
    std::vector<const LineRecord*> lines(AxesId axes = AxesId::main) const;

    // ---- titles and fonts (math text, validated here) ------------------
    void set_title(const std::string& text, double points);
    void set_xlabel(const std::string& text, double points);
    void set_ylabel(const std::string& text, double points);
    void set_twin_ylabel(const std::string& text, double points);
    const std::string& title() const { return title_; }
    const std::string& xlabel() const { return xlabel_; }
    const std::string& ylabel() const { return ylabel_; }
    const std::string& twin_ylabel() const { return twin_ylabel_; }
    void set_tick_font_size(double points);
    // Width of the x label, height of the y label, width of the title and
    // height of the twin y label, in pixels (0 for an empty text).
    std::array<double, 4> label_extents() const;

    // ---- axes ----------------------------------------------------------
    QCPAxis* axis_x() const { return xAxis; }
    QCPAxis* axis_y(AxesId axes = AxesId::main) const { return axes == AxesId::twin ? yAxis2 : yAxis; }
    void set_twin_visible(bool visible);
    bool twin_visible() const { return twin_visible_; }
    // Twin drawn over the main axes (true) or beneath them.
    void set_twin_on_top(bool on_top);
    ScalarTicker& ticker(AxesId axes = AxesId::main);
    ScalarTicker& xticker();
    // Attaches a formatter of the caller's to an axis (axis_x() or
    // axis_y(...)); its factor becomes the axis' offset text. Null gives the
    // axis a default formatter (power limits -3, 4) again.
    void set_ticker(const QCPAxis* axis, QSharedPointer<ScalarTicker> ticker);
    // The power-of-ten factor of an axis (axis_x() or axis_y(...)) stands at
    // the x axis' right end and above the y axes' ends. A position moves it
    // along the width, x in axes fractions (1.04: just right of the right
    // edge), the text starting there; its y keeps following the axis (above
    // the top for y axes, below the tick labels for x), so the position's y
    // is not used. Absent: the default place.
    void set_offset_text_position(const QCPAxis* axis, std::optional<QPointF> axes_fraction);
    std::optional<QPointF> offset_text_position(const QCPAxis* axis) const;
    // The box of an axis' offset text for the ticks of the last draw, in
    // widget pixels; empty when the axis shows none.
    QRectF offset_text_rect(const QCPAxis* axis) const;

    // Frame lines: width of all four in points; the top and right ones
    // can be hidden. Major ticks: width and length in points.
    void set_frame(double width_pt, bool full = true);
    void set_tick_params(double width_pt, double length_pt);
    // Shows or hides the frame, ticks and tick labels (a text-only preview).
    void set_axes_visible(bool visible);

    std::pair<double, double> xlim() const;
    std::pair<double, double> ylim(AxesId axes = AxesId::main) const;
    // Ends that coincide are widened first; the range is never empty.
    void set_xlim(double lo, double hi);
    void set_ylim(double lo, double hi, AxesId axes = AxesId::main);
    // Every axis back to 0..1, the range of empty axes.
    void reset_limits();
    // Fits the axis to its data with `margin` of the span added at both ends.
    void autoscale_x(double margin = 0.0);
    void autoscale_y(AxesId axes = AxesId::main, double margin = kAutoMargin);
    // x and the main y fitted to the data with the automatic margin.
    void autoscale();
    // The plot area and the figure in display pixels (origin lower left).
    QRectF axes_bbox() const;
    QRectF figure_bbox() const;

    // ---- legend --------------------------------------------------------
    // Builds a legend of exactly these lines and labels on an axes' lines.
    void make_legend(const std::vector<const LineRecord*>& lines, const std::vector<std::string>& labels,
                     double points);
    bool has_legend() const;
    // The legend's labels in order and its font size in points.
    std::vector<std::string> legend_labels() const;
    double legend_points() const;
    // Legend's rectangle in widget pixels (empty without legend).
    QRectF legend_rect() const;

    // ---- interaction ---------------------------------------------------
    // Pan: drag with the left button moves the view, with the right button
    // zooms about the pressed point (right and up zoom in). Zoom: a
    // rectangle drawn with the left button becomes the view; with the right
    // button the view shrinks into it (zoom out). Holding x or y keeps the
    // other axis as it is.
    NavMode nav_mode() const { return nav_mode_; }
    void set_nav_mode(NavMode mode);
    AxisLock axis_lock() const { return axis_lock_; }
    RectangleSelector& selector() { return *selector_; }
    // Redraws everything, or only the overlay layer.
    void draw();
    void draw_overlay();
    // While held, a draw renders the figure and queues its paint instead of
    // painting at once (the owner paints the window when it lets go).
    void set_paint_held(bool held);
    // A draw now, or while held one owed until the next draw or the end of
    // the hold, so a later draw in the same hold makes it needless.
    void draw_owed();
    // Events in data coordinates for a widget position.
    CanvasEvent event_at(QPointF widget_pos) const;
    // Points of the pickable lines within their pick radius of a position.
    std::vector<PickEvent> pick_at(QPointF widget_pos) const;

Q_SIGNALS:
    void pressed(const pravix::plot::CanvasEvent& event);
    void released(const pravix::plot::CanvasEvent& event);
    void moved(const pravix::plot::CanvasEvent& event);
    void picked(const pravix::plot::PickEvent& event);
    // A pan or zoom of the user changed the view.
    void view_changed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Watches the x and y keys (never consumes them) while a mode is on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LabelsLayerable;
    void update_margins();
    // The union of the data ranges of the plottables on an axis.
    std::optional<QCPRange> data_range(const QCPAxis* axis, bool key) const;
    // A title as drawn: wrapped to the room the figure leaves it.
    std::string shown(const std::string& text, double pt, bool vertical) const;
    void place_legend_best();
    CanvasEvent make_event(QMouseEvent* e) const;
    // The zoom band between two widget points, clipped to the axes and
    // widened to their full height (x lock) or width (y lock).
    QRectF nav_band(QPointF a, QPointF b) const;
    void pan_drag(QPointF to);
    void zoom_to_band(const QRectF& band, bool out);
    struct OffsetPlace {
        QPointF anchor;
        HAlign h;
        VAlign v;
    };
    OffsetPlace offset_place(int slot) const;
    // An axis' offset text as drawn ("" while the axis shows none).
    std::string offset_text(const QCPAxis* axis) const;
    int offset_slot(const QCPAxis* axis) const;
    void guarded(const std::function<void()>& fn);

    double dpi_;
    std::string title_, xlabel_, ylabel_, twin_ylabel_;
    double title_pt_ = 12, xlabel_pt_ = 10, ylabel_pt_ = 10, twin_ylabel_pt_ = 10;
    double tick_pt_ = 10;
    bool twin_visible_ = false;
    std::vector<SeriesPlottable*> series_;
    int artist_count_main_ = 0;
    int artist_count_twin_ = 0;
    MathLegend* legend_ = nullptr;
    QCPLayerable* labels_ = nullptr;
    std::unique_ptr<RectangleSelector> selector_;
    NavMode nav_mode_ = NavMode::none;
    bool paint_held_ = false;
    bool draw_owed_ = false;
    // Pan and zoom drag state.
    bool nav_drag_ = false;
    Qt::MouseButton nav_button_ = Qt::NoButton;
    AxisLock axis_lock_ = AxisLock::none;
    std::array<std::optional<QPointF>, 3> offset_pos_;  // x, y, twin y
    bool legend_drag_ = false;
    QPointF drag_start_;
    QPointF legend_grab_;
    QCPRange drag_x_, drag_y_, drag_y2_;
    QCPItemRect* zoom_band_ = nullptr;
    QSharedPointer<ScalarTicker> xticker_, yticker_, y2ticker_;
};

// A math-text text item placed in data or axes-fraction coordinates.
class TextItem : public QCPAbstractItem {
    Q_OBJECT
public:
    TextItem(GraphCanvas* canvas, const TextRecord& record, QCPAxis* y_axis);
    const TextRecord& record() const { return record_; }
    void set_text(std::string text);
    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

protected:
    void draw(QCPPainter* painter) override;

private:
    TextRecord record_;
    GraphCanvas* canvas_;
    QCPItemPosition* const position_;
};

// Rubber-band rectangle selection: left button inside the axes only;
// rectangles under the minimum span are ignored.
class RectangleSelector : public QObject {
    Q_OBJECT
public:
    explicit RectangleSelector(GraphCanvas* canvas);
    void set_active(bool active);
    bool active() const { return active_; }
    void set_visible(bool visible) { visible_ = visible; }
    bool visible() const { return visible_; }
    void set_min_span(double px_x, double px_y) {
        min_x_ = px_x;
        min_y_ = px_y;
    }
    // Handlers the canvas calls; each returns true when it used the event.
    bool press(const CanvasEvent& e);
    bool move(const CanvasEvent& e);
    bool release(const CanvasEvent& e);
    bool dragging() const { return dragging_; }

Q_SIGNALS:
    // Corners sorted: `low` holds the smaller x and y, `high` the larger.
    void selected(const pravix::plot::CanvasEvent& low, const pravix::plot::CanvasEvent& high);

private:
    GraphCanvas* canvas_;
    QCPItemRect* band_ = nullptr;
    bool active_ = true;
    bool visible_ = true;
    bool dragging_ = false;
    double min_x_ = 5.0;
    double min_y_ = 5.0;
    CanvasEvent start_;
};

}  // namespace pravix::plot

Q_DECLARE_METATYPE(pravix::plot::CanvasEvent)
Q_DECLARE_METATYPE(pravix::plot::PickEvent)
