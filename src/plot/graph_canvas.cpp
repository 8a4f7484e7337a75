/*
 * Shows plotted records in a QCustomPlot widget and turns mouse and key input into navigation,
 * picking and signals. Labels and legend are extra layerables that read the canvas' state when
 * they draw; update_margins measures the same wrapped texts to reserve their room, so the setters
 * of text and tick size call it. draw() repeats layout and drawing until paddings and tick counts
 * settle, while draw_overlay() repaints the overlay layer alone for the rubber bands. Mouse input
 * goes to a navigation mode if one is set, otherwise to the legend, to picking or to the rectangle
 * selector.
 */
#include "plot/graph_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "core/log/log.hpp"
#include "core/text/errors.hpp"
#include "plot/math_text.hpp"
#include "plot/plottables.hpp"
#include "plot/range_edges.hpp"

namespace pravix::plot {

// ---- labels: title, axis titles and offset texts in math text ----------

class LabelsLayerable : public QCPLayerable {
public:
    explicit LabelsLayerable(GraphCanvas* canvas) : QCPLayerable(canvas), canvas_(canvas) {
        setLayer(QStringLiteral("axes"));
    }
    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
    QRect clipRect() const override { return canvas_->viewport(); }
    void draw(QCPPainter* painter) override {
        const QRect r = canvas_->axisRect()->rect();
        const QMargins m = canvas_->axisRect()->margins();
        painter->setPen(Qt::black);
        const GraphCanvas& c = *canvas_;
        // The padding is the outermost part of a margin, kept free for the label by
        // update_margins. With a margin of 50 and a padding of 20 the text starts 31 pixels below
        // the last row of the axes, just past the tick labels.
        const double below = r.bottom() + (m.bottom() - c.xAxis->padding()) + 1;
        if (!c.xlabel_.empty())
            draw_text(*painter, c.shown(c.xlabel_, c.xlabel_pt_, false), QPointF(r.center().x(), below),
                      c.px(c.xlabel_pt_), HAlign::center, VAlign::top);
        if (!c.ylabel_.empty())
            draw_text(*painter, c.shown(c.ylabel_, c.ylabel_pt_, true),
                      QPointF(r.left() - (m.left() - c.yAxis->padding()) - 1, r.center().y()),
                      c.px(c.ylabel_pt_), HAlign::center, VAlign::bottom, 90.0);
        if (!c.twin_ylabel_.empty() && c.twin_visible_)
            draw_text(*painter, c.shown(c.twin_ylabel_, c.twin_ylabel_pt_, true),
                      QPointF(r.right() + (m.right() - c.yAxis2->padding()) + 1, r.center().y()),
                      c.px(c.twin_ylabel_pt_), HAlign::center, VAlign::top, 90.0);
        if (!c.title_.empty())
            draw_text(*painter, c.shown(c.title_, c.title_pt_, false),
                      QPointF(r.center().x(), r.top() - c.px(6)), c.px(c.title_pt_), HAlign::center,
                      VAlign::bottom);
        const double tick_px = c.px(c.tick_pt_);
        for (int slot = 0; slot < 3; ++slot) {
            const QCPAxis* axis = slot == 0 ? c.xAxis : slot == 1 ? c.yAxis : c.yAxis2;
            const std::string text = c.offset_text(axis);
            if (text.empty())
                continue;
            const GraphCanvas::OffsetPlace at = c.offset_place(slot);
            draw_text(*painter, text, at.anchor, tick_px, at.h, at.v);
        }
    }

private:
    GraphCanvas* canvas_;
};

// ---- legend ---------------------------------------------------------------

class MathLegend : public QCPLayerable {
public:
    explicit MathLegend(GraphCanvas* canvas) : QCPLayerable(canvas), canvas_(canvas) {
        setLayer(QStringLiteral("legend"));
    }
    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }

    struct Entry {
        LineRecord line;
        std::string label;
    };
    std::vector<Entry> entries;
    double font_px = 10.0;
    std::optional<QPointF> top_left;  // axes fraction of a dragged legend
    // Where the last draw put the legend; mouse presses are tested against it, so it changes with
    // drawing and not with make_legend.
    QRectF last_rect;

    // Lays out one row per entry with the same factors as draw(); the two must change together. At
    // 10 pixels of font, two entries with a widest label of 50 give 8 + 20 + 8 + 50 = 86 wide and
    // 8 + 25 = 33 high.
    QSizeF size() const {
        const double h_row = font_px * 1.25;
        double w = 0.0;
        for (const auto& e : entries)
            w = std::max(w, text_rect(e.label, font_px).width());
        const double pad = 0.4 * font_px, handle = 2.0 * font_px, sep = 0.8 * font_px;
        return {pad * 2 + handle + sep + w, pad * 2 + h_row * static_cast<double>(entries.size())};
    }

    // Candidate spots in the order "best" tries them; the first with the
    // fewest covered data points wins.
    QRectF best_rect(const QSizeF& s) const {
        const QRectF ax(canvas_->axisRect()->rect());
        const double pad = 0.5 * font_px;
        const double l = ax.left() + pad, r = ax.right() - pad - s.width();
        const double t = ax.top() + pad, b = ax.bottom() - pad - s.height();
        const double cx = ax.center().x() - s.width() / 2, cy = ax.center().y() - s.height() / 2;
        // Spots are top left corners; the legend's own size is already taken off for the right and
        // bottom ones.
        const QPointF spots[] = {{r, t},  {l, t},  {l, b},  {r, b},  {r, cy},
                                 {l, cy}, {r, cy}, {cx, b}, {cx, t}, {cx, cy}};
        std::vector<QPointF> pts;
        std::vector<const LineRecord*> all = canvas_->lines(AxesId::main);
        for (const LineRecord* t : canvas_->lines(AxesId::twin))
            all.push_back(t);
        for (const LineRecord* line : all) {
            if (line->kind() != LineKind::series || !line->visible())
                continue;
            const std::size_t n = std::min(line->x().size(), line->y().size());
            // Long series are thinned: 10000 points give a step of 5 and 2000 samples, and no line
            // adds 4000 or more.
            const std::size_t step = std::max<std::size_t>(1, n / 2000);
            for (std::size_t i = 0; i < n; i += step) {
                const double xv = line->x()[i], yv = line->y()[i];
                if (!std::isfinite(xv) || !std::isfinite(yv))
                    continue;
                // Points are compared in pixels, each line through its own y axis, because twin
                // and main values have no common scale.
                pts.emplace_back(canvas_->xAxis->coordToPixel(xv),
                                 canvas_->axis_y(line->axes())->coordToPixel(yv));
            }
        }
        int best = -1;
        QRectF best_r;
        for (const QPointF& p : spots) {
            const QRectF cand(p, s);
            int n = 0;
            for (const QPointF& q : pts)
                if (cand.contains(q))
                    ++n;
            // Strictly fewer, so a tie keeps the earlier spot; the first spot is taken whatever it
            // covers.
            if (best < 0 || n < best) {
                best = n;
                best_r = cand;
            }
            if (n == 0)
                break;
        }
        return best_r;
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
    QRect clipRect() const override { return canvas_->viewport(); }
    void draw(QCPPainter* painter) override {
        if (entries.empty())
            return;
        const QSizeF s = size();
        const QRectF ax(canvas_->axisRect()->rect());
        // A dragged legend is held as a fraction of the axes, so it keeps its relative place when
        // the widget is resized; otherwise the best spot is looked for anew at each draw.
        QRectF box = top_left ? QRectF(QPointF(ax.left() + top_left->x() * ax.width(),
                                               ax.top() + top_left->y() * ax.height()),
                                       s)
                              : best_rect(s);
        last_rect = box;
        painter->setPen(QPen(QColor::fromRgbF(0.8, 0.8, 0.8), canvas_->px(0.8)));
        painter->setBrush(QColor::fromRgbF(1, 1, 1, 0.8));
        painter->drawRoundedRect(box, 0.2 * font_px, 0.2 * font_px);
        const double pad = 0.4 * font_px, handle = 2.0 * font_px, sep = 0.8 * font_px, h_row = font_px * 1.25;
        double y = box.top() + pad;
        for (const auto& e : entries) {
            const QRectF icon(box.left() + pad, y, handle, h_row);
            draw_line_icon(*painter, e.line, icon, canvas_->dpi());
            painter->setPen(Qt::black);
            draw_text(*painter, e.label, QPointF(icon.right() + sep, icon.center().y()), font_px,
                      HAlign::left, VAlign::center);
            y += h_row;
        }
    }

private:
    GraphCanvas* canvas_;
};

// ---- canvas ---------------------------------------------------------------

GraphCanvas::GraphCanvas(double dpi, QWidget* parent)
    : QCustomPlot(parent),
      dpi_(dpi),
      xticker_(new ScalarTicker()),
      yticker_(new ScalarTicker()),
      y2ticker_(new ScalarTicker()) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    setNoAntialiasingOnDrag(false);
    setPlottingHint(QCP::phCacheLabels, true);
    // Bars and twin-axis data go on a layer of their own below "main", which set_twin_on_top can
    // move as a whole.
    addLayer(QStringLiteral("twin"), layer(QStringLiteral("main")), QCustomPlot::limBelow);
    legend->setVisible(false);
    xAxis->setTicker(xticker_);
    yAxis->setTicker(yticker_);
    yAxis2->setTicker(y2ticker_);
    for (QCPAxis* a : {xAxis, yAxis, xAxis2, yAxis2}) {
        a->setTickLengthIn(0);
        a->setTickLengthOut(static_cast<int>(std::lround(px(3.5))));
        a->setSubTickLengthIn(0);
        a->setSubTickLengthOut(static_cast<int>(std::lround(px(2.0))));
        a->setBasePen(QPen(Qt::black, px(0.8)));
        a->setTickPen(QPen(Qt::black, px(0.8)));
        a->setSubTickPen(QPen(Qt::black, px(0.6)));
        a->setSubTicks(false);
        a->grid()->setVisible(false);
        a->setLabel(QString());
    }
    // With false the top and right ranges stay unconnected, so set_xlim and pan_drag copy the x
    // range to xAxis2 themselves. The call also copies the ticks setting of the bottom and left
    // axes, so it has to come before the loop that takes the ticks off.
    axisRect()->setupFullAxesBox(false);
    // The top and right spines close the box; the right one gets ticks
    // only while the twin axis is shown.
    for (QCPAxis* a : {xAxis2, yAxis2}) {
        a->setVisible(true);
        a->setTicks(false);
        a->setTickLabels(false);
    }
    // Twin axis follows nothing but itself; x is shared by construction.
    labels_ = new LabelsLayerable(this);
    legend_ = new MathLegend(this);
    legend_->setVisible(false);
    selector_ = std::make_unique<RectangleSelector>(this);
    zoom_band_ = new QCPItemRect(this);
    zoom_band_->setLayer(QStringLiteral("overlay"));
    zoom_band_->setClipToAxisRect(false);
    for (auto* p : {zoom_band_->topLeft, zoom_band_->bottomRight})
        p->setType(QCPItemPosition::ptAbsolute);
    zoom_band_->setPen(QPen(Qt::black, 1, Qt::DashLine));
    zoom_band_->setVisible(false);
    set_tick_font_size(10);
    reset_limits();
    update_margins();
    // QCustomPlot queues a replot when it is made. Made now, on the empty
    // canvas, it does not draw the whole graph once more at the first turn
    // of the event loop, after the owner's own draws.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

GraphCanvas::~GraphCanvas() = default;

// Runs the body of an event handler. Qt does not support exceptions passing through its event
// loop, so one thrown by the body, or by a slot called directly from it, ends that event and is
// logged.
void GraphCanvas::guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log::app().error(std::string("graph event failed: ") + e.what());
    } catch (...) {
        log::app().error("graph event failed");
    }
}

// Removes plottables, texts and legend entries; unless `overlay` is set, what lies on the overlay
// layer stays. Limits, titles and axis labels are not touched.
void GraphCanvas::clear_axes(bool overlay) {
    // A copy, because removePlottable changes mPlottables during the loop.
    const QList<QCPAbstractPlottable*> all = mPlottables;
    for (QCPAbstractPlottable* p : all) {
        if (!overlay && p->layer() == layer(QStringLiteral("overlay")))
            continue;
        removePlottable(p);
    }
    // removePlottable has deleted the objects, so the pointers in series_ are only compared here
    // and not followed until the stale ones are gone.
    series_.erase(std::remove_if(series_.begin(), series_.end(),
                                 [&](SeriesPlottable* s) { return !mPlottables.contains(s); }),
                  series_.end());
    const QList<QCPAbstractItem*> items = mItems;
    for (QCPAbstractItem* it : items) {
        // The bands of zoom and rectangle selection are not TextItems, which is what keeps them.
        if (it == zoom_band_ || dynamic_cast<TextItem*>(it) == nullptr)
            continue;
        if (!overlay && it->layer() == layer(QStringLiteral("overlay")))
            continue;
        removeItem(it);
    }
    legend_->entries.clear();
    legend_->top_left.reset();
    legend_->setVisible(false);
    // Counted again from the overlay series left over, so that automatic labels go on from them.
    artist_count_main_ = artist_count_twin_ = 0;
    for (SeriesPlottable* s : series_)
        (s->record().axes() == AxesId::twin ? artist_count_twin_ : artist_count_main_)++;
}

// Makes the plottable for a record. The plot owns the plottable and series_ keeps a plain pointer
// for picking, legend placing and lines(); the caller's record is changed when it has no label.
SeriesPlottable* GraphCanvas::add_line(LineRecord& line, Layer lay) {
    // The number counts labelled lines too: one labelled line and then a bare one gives "_child1".
    // Residual lines count with the main axes.
    int& count = line.axes() == AxesId::twin ? artist_count_twin_ : artist_count_main_;
    if (line.label().empty())
        line.set_label("_child" + std::to_string(count));
    ++count;
    auto* p = new SeriesPlottable(xAxis, axis_y(line.axes()), line, dpi_);
    if (lay == Layer::overlay) {
        p->setLayer(QStringLiteral("overlay"));
    } else if (line.axes() == AxesId::twin) {
        p->setLayer(QStringLiteral("twin"));
    }
    series_.push_back(p);
    return p;
}

// Error bars, like bars, are known to the plot and not to series_: autoscaling sees them through
// mPlottables, while picking, lines() and the legend's placing do not.
void GraphCanvas::add_errorbars(const ErrorBarRecord& bars) {
    auto* p = new ErrorBarPlottable(xAxis, axis_y(bars.axes), bars, dpi_);
    if (bars.axes == AxesId::twin)
        p->setLayer(QStringLiteral("twin"));
}

void GraphCanvas::add_bars(const BarRecord& bars) {
    auto* p = new BarsPlottable(xAxis, axis_y(bars.axes), bars, dpi_);
    p->setLayer(QStringLiteral("twin"));  // beneath lines, as patches are
}

TextItem* GraphCanvas::add_text(const TextRecord& text, Layer lay) {
    auto* t = new TextItem(this, text, axis_y(text.axes));
    if (lay == Layer::overlay)
        t->setLayer(QStringLiteral("overlay"));
    return t;
}

// Asking for the main axes also returns the residual lines. The pointers come from the plottables'
// records, so do not keep them past clear_axes.
std::vector<const LineRecord*> GraphCanvas::lines(AxesId axes) const {
    std::vector<const LineRecord*> out;
    for (const SeriesPlottable* s : series_)
        if (s->record().axes() == axes || (axes == AxesId::main && s->record().axes() == AxesId::residual))
            out.push_back(&s->record());
    return out;
}

// Checked before anything is stored, so a text that validate() rejects with an exception leaves
// title and margins as they were. The other label setters keep the same order.
void GraphCanvas::set_title(const std::string& text, double points) {
    MathText::validate(text);
    title_ = text;
    title_pt_ = points;
    update_margins();
}

void GraphCanvas::set_xlabel(const std::string& text, double points) {
    MathText::validate(text);
    xlabel_ = text;
    xlabel_pt_ = points;
    update_margins();
}

void GraphCanvas::set_ylabel(const std::string& text, double points) {
    MathText::validate(text);
    ylabel_ = text;
    ylabel_pt_ = points;
    update_margins();
}

void GraphCanvas::set_twin_ylabel(const std::string& text, double points) {
    MathText::validate(text);
    twin_ylabel_ = text;
    twin_ylabel_pt_ = points;
    update_margins();
}

void GraphCanvas::set_tick_font_size(double points) {
    tick_pt_ = points;
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px(points)))));
    for (QCPAxis* a : {xAxis, yAxis, yAxis2}) {
        a->setTickLabelFont(f);
        a->setTickLabelPadding(static_cast<int>(std::lround(px(3.5))));
    }
    update_margins();
}

// Wraps a label to the room it has. It is centred on the axes, so the room is twice the distance
// to the nearer widget edge: a centre at 330 in a width of 600 gives 2 * 270 = 540. Drawing and
// measuring both go through here, which keeps the reserved room in step with the drawn text.
std::string GraphCanvas::shown(const std::string& text, double pt, bool vertical) const {
    const QRect r = axisRect()->rect();
    const double room = vertical ? 2.0 * std::min<double>(r.center().y(), height() - r.center().y())
                                 : 2.0 * std::min<double>(r.center().x(), width() - r.center().x());
    return room > 0 ? wrap_text(text, px(pt), room) : text;
}

std::array<double, 4> GraphCanvas::label_extents() const {
    auto w = [&](const std::string& t, double pt, bool vertical) {
        return t.empty() ? 0.0 : text_rect(shown(t, pt, vertical), px(pt)).width();
    };
    return {w(xlabel_, xlabel_pt_, false), w(ylabel_, ylabel_pt_, true), w(title_, title_pt_, false),
            w(twin_ylabel_, twin_ylabel_pt_, true)};
}

// Reserves room around the axes from the current texts and sets tick counts from the axes' size.
// It reads the axes rectangle of the last layout, so one call may not settle; draw() repeats it
// for that reason.
void GraphCanvas::update_margins() {
    auto h = [&](const std::string& t, double pt, bool vertical = false) {
        return t.empty() ? 0.0 : text_rect(shown(t, pt, vertical), px(pt)).height() + px(4);
    };
    const double tick_h = text_rect("0", px(tick_pt_)).height();
    // Even without an x title the padding holds one tick-label height, for the offset text that
    // offset_place puts there.
    xAxis->setPadding(static_cast<int>(std::ceil(std::max(h(xlabel_, xlabel_pt_), tick_h + px(2)))));
    yAxis->setPadding(static_cast<int>(std::ceil(h(ylabel_, ylabel_pt_, true))));
    yAxis2->setPadding(static_cast<int>(std::ceil(h(twin_ylabel_, twin_ylabel_pt_, true))));
    double above = 0.0;
    // Texts placed above the axes need room too: at y = 1.1 over axes 400 pixels high the text
    // sits 40 pixels up, and its own height and 2 points are added.
    for (QCPAbstractItem* it : mItems)
        if (auto* t = dynamic_cast<TextItem*>(it);
            t && t->record().coords == TextRecord::Coords::axes_fraction && t->record().y > 1.0)
            above = std::max(above, (t->record().y - 1.0) * axisRect()->rect().height() +
                                        text_rect("0", px(t->record().fontsize)).height() + px(2));
    const int top =
        static_cast<int>(std::ceil(std::max({h(title_, title_pt_) + px(6), tick_h + px(6), above})));
    axisRect()->setMinimumMargins(QMargins(0, top, twin_visible_ ? 0 : static_cast<int>(px(12)), 0));
    plotLayout()->setMargins(QMargins(static_cast<int>(px(4)), static_cast<int>(px(4)),
                                      static_cast<int>(px(4)), static_cast<int>(px(4))));
    // About one tick per three label heights along x and two along y.
    const QRect r = axisRect()->rect();
    const double fs = std::max(1.0, px(tick_pt_));
    // Axes 500 pixels wide with a 14-pixel tick font give 500 / 70 = 7 ticks; tiny axes still ask
    // for 3 and wide ones stop at 9.
    xticker_->setTickCount(std::clamp(static_cast<int>(r.width() / (fs * 5)), 3, 9));
    yticker_->setTickCount(std::clamp(static_cast<int>(r.height() / (fs * 3)), 3, 9));
    y2ticker_->setTickCount(std::clamp(static_cast<int>(r.height() / (fs * 3)), 3, 9));
}

// The axis itself stays visible as the right spine; ticks, labels, title and offset text come and
// go.
void GraphCanvas::set_twin_visible(bool visible) {
    twin_visible_ = visible;
    yAxis2->setTicks(visible);
    yAxis2->setTickLabels(visible);
    update_margins();
}

// All four pens are set first, so `full` brings back spines an earlier call removed. The right
// spine stays when the twin is shown at the time of the call, so set_twin_visible belongs before
// it.
void GraphCanvas::set_frame(double width_pt, bool full) {
    for (QCPAxis* a : {xAxis, yAxis, xAxis2, yAxis2})
        a->setBasePen(QPen(Qt::black, px(width_pt)));
    const QPen none(Qt::NoPen);
    if (!full) {
        xAxis2->setBasePen(none);
        if (!twin_visible_)
            yAxis2->setBasePen(none);
    }
}

void GraphCanvas::set_axes_visible(bool visible) {
    for (QCPAxis* a : {xAxis, yAxis, xAxis2, yAxis2})
        a->setVisible(visible);
    update_margins();
}

void GraphCanvas::set_tick_params(double width_pt, double length_pt) {
    for (QCPAxis* a : {xAxis, yAxis, yAxis2}) {
        a->setTickPen(QPen(Qt::black, px(width_pt)));
        a->setTickLengthOut(static_cast<int>(std::lround(px(length_pt))));
    }
}

// Moves the whole layer, and add_bars puts bars there whatever their axes, so bars on the main
// axes change place as well.
void GraphCanvas::set_twin_on_top(bool on_top) {
    moveLayer(layer(QStringLiteral("twin")), layer(QStringLiteral("main")),
              on_top ? QCustomPlot::limAbove : QCustomPlot::limBelow);
}

ScalarTicker& GraphCanvas::ticker(AxesId axes) {
    return axes == AxesId::twin ? *y2ticker_ : *yticker_;
}
ScalarTicker& GraphCanvas::xticker() {
    return *xticker_;
}

void GraphCanvas::set_ticker(const QCPAxis* axis, QSharedPointer<ScalarTicker> t) {
    const int slot = offset_slot(axis);
    if (slot < 0)
        throw ValueError("no formatter on this axis");
    if (!t)
        t = QSharedPointer<ScalarTicker>::create();
    // The held pointer and the axis must name the same ticker, since update_margins and
    // offset_text work through the held one.
    QSharedPointer<ScalarTicker>& held = slot == 0 ? xticker_ : slot == 1 ? yticker_ : y2ticker_;
    held = t;
    (slot == 0 ? xAxis : slot == 1 ? yAxis : yAxis2)->setTicker(held);
    update_margins();
}

int GraphCanvas::offset_slot(const QCPAxis* axis) const {
    return axis == xAxis ? 0 : axis == yAxis ? 1 : axis == yAxis2 ? 2 : -1;
}

// Only x is tested because offset_place uses nothing else of the position. nullopt goes back to
// the default place, and nothing is redrawn here.
void GraphCanvas::set_offset_text_position(const QCPAxis* axis, std::optional<QPointF> axes_fraction) {
    const int slot = offset_slot(axis);
    if (slot < 0)
        throw ValueError("no offset text on this axis");
    if (axes_fraction && !std::isfinite(axes_fraction->x()))
        throw ValueError("offset text position must be finite");
    offset_pos_[static_cast<std::size_t>(slot)] = axes_fraction;
}

std::optional<QPointF> GraphCanvas::offset_text_position(const QCPAxis* axis) const {
    const int slot = offset_slot(axis);
    return slot < 0 ? std::nullopt : offset_pos_[static_cast<std::size_t>(slot)];
}

std::string GraphCanvas::offset_text(const QCPAxis* axis) const {
    switch (offset_slot(axis)) {
        case 0:
            return xAxis->visible() ? xticker_->offset_text() : std::string();
        case 1:
            return yAxis->visible() ? yticker_->offset_text() : std::string();
        case 2:
            return twin_visible_ ? y2ticker_->offset_text() : std::string();
        default:
            return {};
    }
}

// Gives the anchor and alignment used both for drawing and for offset_text_rect, so the rectangle
// matches what is drawn.
GraphCanvas::OffsetPlace GraphCanvas::offset_place(int slot) const {
    const QRect r = axisRect()->rect();
    const std::optional<QPointF>& pos = offset_pos_[static_cast<std::size_t>(slot)];
    const double fx = pos ? r.left() + pos->x() * r.width() : 0.0;
    if (slot == 0) {
        const double below = r.bottom() + (axisRect()->margins().bottom() - xAxis->padding()) + 1;
        return {QPointF(pos ? fx : r.right(), below), HAlign::right, VAlign::top};
    }
    const double above = r.top() - px(4) / 2;
    if (pos)
        return {QPointF(fx, above), HAlign::left, VAlign::bottom};
    return slot == 1 ? OffsetPlace{QPointF(r.left(), above), HAlign::left, VAlign::bottom}
                     : OffsetPlace{QPointF(r.right(), above), HAlign::right, VAlign::bottom};
}

QRectF GraphCanvas::offset_text_rect(const QCPAxis* axis) const {
    const int slot = offset_slot(axis);
    const std::string text = offset_text(axis);
    if (slot < 0 || text.empty())
        return {};
    const OffsetPlace at = offset_place(slot);
    return text_rect(text, px(tick_pt_), at.h, at.v).translated(at.anchor);
}

std::pair<double, double> GraphCanvas::xlim() const {
    return {xAxis->range().lower, xAxis->range().upper};
}
std::pair<double, double> GraphCanvas::ylim(AxesId axes) const {
    const QCPRange r = axis_y(axes)->range();
    return {r.lower, r.upper};
}

// The ends pass nonsingular and axis_range first, so xlim() may return other values than the ones
// given. The top axis gets the same range here, as the two axes are not connected.
void GraphCanvas::set_xlim(double lo, double hi) {
    const QCPRange r = axis_range(nonsingular(lo, hi));
    xAxis->setRange(r);
    xAxis2->setRange(r);
}

void GraphCanvas::reset_limits() {
    set_xlim(0.0, 1.0);
    set_ylim(0.0, 1.0, AxesId::main);
    set_ylim(0.0, 1.0, AxesId::twin);
}

void GraphCanvas::set_ylim(double lo, double hi, AxesId axes) {
    axis_y(axes)->setRange(axis_range(nonsingular(lo, hi)));
}

// Joins the extents of the plottables on `axis`, by key for x and by value for y. Overlay
// plottables are left out so that marks drawn over the graph do not stretch it; no data gives
// nullopt, which the autoscale methods turn into 0 to 1.
std::optional<QCPRange> GraphCanvas::data_range(const QCPAxis* axis, bool key) const {
    std::optional<QCPRange> total;
    for (QCPAbstractPlottable* p : mPlottables) {
        if ((key ? p->keyAxis() : p->valueAxis()) != axis || p->layer() == layer(QStringLiteral("overlay")))
            continue;
        bool found = false;
        const QCPRange r = key ? p->getKeyRange(found) : p->getValueRange(found);
        if (!found)
            continue;
        if (total) {
            total->expand(r);
        } else {
            total = r;
        }
    }
    return total;
}

QCPRange automatic_range(double lo, double hi, double margin) {
    const QCPRange base = nonsingular(lo, hi);
    const double room = span_room(base.lower, base.upper, [margin](double span) { return margin * span; });
    // Ends kept finite, holding every point where the margin does not fit.
    return {within_doubles(base.lower - room), within_doubles(base.upper + room)};
}

// QCPAxis::setRange silently ignores a range that validRange rejects and keeps the old view, so
// limits are brought within its bounds here.
QCPRange axis_range(QCPRange r) {
    if (QCPRange::validRange(r))
        return r;
    // Ends within +-edge leave room for any span between them.
    const double edge = 0.49 * QCPRange::maxRange;
    double lo = std::clamp(r.lower, -edge, edge);
    double hi = std::clamp(r.upper, -edge, edge);
    // An end so near zero that the other over it overflows goes to zero.
    if (lo > 0.0 && std::isinf(hi / lo))
        lo = 0.0;
    // The mirrored case for negative ranges; in the positive one, 1e-200 to 1e200 overflows as a
    // quotient and becomes 0 to 1e200.
    if (hi < 0.0 && std::isinf(lo / hi))
        hi = 0.0;
    if (lo == edge) {
        lo = 0.9 * edge;  // data wholly beyond the top: the top shown
    } else if (hi == -edge) {
        hi = -0.9 * edge;
    } else if (hi - lo <= QCPRange::minRange) {
        const double mid = lo / 2.0 + hi / 2.0;
        lo = mid - QCPRange::minRange;
        hi = mid + QCPRange::minRange;
    }
    return {lo, hi};
}

void GraphCanvas::autoscale_x(double margin) {
    const std::optional<QCPRange> total = data_range(xAxis, true);
    const QCPRange r = total ? automatic_range(total->lower, total->upper, margin) : QCPRange(0.0, 1.0);
    set_xlim(r.lower, r.upper);
}

void GraphCanvas::autoscale_y(AxesId axes, double margin) {
    const std::optional<QCPRange> total = data_range(axis_y(axes), false);
    const QCPRange r = total ? automatic_range(total->lower, total->upper, margin) : QCPRange(0.0, 1.0);
    set_ylim(r.lower, r.upper, axes);
}

// The twin y axis is left as it is and needs its own autoscale_y call.
void GraphCanvas::autoscale() {
    autoscale_x(kAutoMargin);
    autoscale_y(AxesId::main, kAutoMargin);
}

// Measured from the bottom left corner with y upwards, like CanvasEvent::pixel. QRect::bottom() is
// the last row inside: in a height of 400, a bottom of 349 lies 50 above the lower edge.
QRectF GraphCanvas::axes_bbox() const {
    const QRect r = axisRect()->rect();
    return QRectF(r.left(), height() - (r.bottom() + 1), r.width(), r.height());
}

QRectF GraphCanvas::figure_bbox() const {
    return QRectF(0, 0, width(), height());
}

// Replaces the entries and forgets a dragged position. Surplus lines or labels are dropped, an
// empty list hides the legend, and nothing is drawn until the next draw.
void GraphCanvas::make_legend(const std::vector<const LineRecord*>& lines,
                              const std::vector<std::string>& labels, double points) {
    legend_->entries.clear();
    for (std::size_t i = 0; i < lines.size() && i < labels.size(); ++i)
        legend_->entries.push_back({*lines[i], labels[i]});
    legend_->font_px = px(points);
    legend_->top_left.reset();
    legend_->setVisible(!legend_->entries.empty());
}

bool GraphCanvas::has_legend() const {
    return legend_->visible() && !legend_->entries.empty();
}

std::vector<std::string> GraphCanvas::legend_labels() const {
    std::vector<std::string> out;
    if (has_legend())
        for (const auto& e : legend_->entries)
            out.push_back(e.label);
    return out;
}

double GraphCanvas::legend_points() const {
    return legend_->font_px * 72.0 / dpi_;
}

QRectF GraphCanvas::legend_rect() const {
    return has_legend() ? legend_->last_rect : QRectF();
}

// Switches between pan, zoom and none, and drops a drag in progress. The filter sits on the
// application so that X and Y are seen whichever widget has the focus; it goes on only when
// leaving none, and between pan and zoom it stays.
void GraphCanvas::set_nav_mode(NavMode mode) {
    if (mode != NavMode::none && nav_mode_ == NavMode::none && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    else if (mode == NavMode::none && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (mode == NavMode::none)
        axis_lock_ = AxisLock::none;
    nav_mode_ = mode;
    nav_drag_ = false;
    nav_button_ = Qt::NoButton;
    zoom_band_->setVisible(false);
    setCursor(mode == NavMode::pan    ? Qt::OpenHandCursor
              : mode == NavMode::zoom ? Qt::CrossCursor
                                      : Qt::ArrowCursor);
}

void GraphCanvas::set_paint_held(bool held) {
    // The owed draw is made while still held: its paint is queued like the
    // draws before it.
    if (!held && paint_held_ && draw_owed_)
        draw();
    paint_held_ = held;
}

// While painting is held, any number of calls leave one mark, and set_paint_held(false) makes a
// single draw for them.
void GraphCanvas::draw_owed() {
    if (paint_held_) {
        draw_owed_ = true;
        return;
    }
    draw();
}

void GraphCanvas::draw() {
    draw_owed_ = false;
    if (width() <= 0 || height() <= 0)
        return;  // collapsed: nothing to paint into
    // A hidden widget gets its resize event only when shown.
    if (viewport() != rect())
        setViewport(rect());
    // The tick counts follow the axes' size, which the layout of a draw can
    // change; a draw that changed them is made again with the settled
    // counts, so the picture shown is the one the next draw gives too.
    auto layout_inputs = [this] {
        // These integers are what the passes compare: the same values before and after a replot
        // mean the layout has settled.
        return std::array<int, 6>{xticker_->tickCount(), yticker_->tickCount(), y2ticker_->tickCount(),
                                  xAxis->padding(),      yAxis->padding(),      yAxis2->padding()};
    };
    // Three passes at most, since wrapping and tick counts could keep swapping between two
    // layouts.
    for (int pass = 0; pass < 3; ++pass) {
        update_margins();
        const std::array<int, 6> before = layout_inputs();
        // Both draw at once; while held, the paint to the screen is queued instead of made
        // immediately.
        replot(paint_held_ ? QCustomPlot::rpQueuedRefresh : QCustomPlot::rpImmediateRefresh);
        update_margins();
        if (layout_inputs() == before)
            break;
    }
}

void GraphCanvas::draw_overlay() {
    if (width() <= 0 || height() <= 0)
        return;
    // QCustomPlot keeps the overlay in a paint buffer of its own, so a band can follow the mouse
    // without the graph being drawn again.
    layer(QStringLiteral("overlay"))->replot();
}

// `widget` counts y downwards from the top, `pixel` upwards from the bottom: y = 30 in a height of
// 400 is 370. x, y and y2 are filled inside the axes alone, so test in_axes before using them.
CanvasEvent GraphCanvas::event_at(QPointF pos) const {
    CanvasEvent e;
    e.widget = pos;
    e.pixel = QPointF(pos.x(), height() - pos.y());
    e.in_axes = axisRect()->rect().contains(pos.toPoint());
    if (e.in_axes) {
        e.x = xAxis->pixelToCoord(pos.x());
        e.y = yAxis->pixelToCoord(pos.y());
        e.y2 = yAxis2->pixelToCoord(pos.y());
    }
    return e;
}

CanvasEvent GraphCanvas::make_event(QMouseEvent* ev) const {
    CanvasEvent e = event_at(ev->position());
    e.button = ev->button();
    e.modifiers = ev->modifiers();
    return e;
}

// Returns one event for each pickable visible series with points within its radius of `pos`,
// holding the indices of all of them and not just of the nearest. The mouse part is filled by the
// caller.
std::vector<PickEvent> GraphCanvas::pick_at(QPointF pos) const {
    std::vector<PickEvent> out;
    for (const SeriesPlottable* s : series_) {
        const LineRecord& rec = s->record();
        if (rec.pick_radius() <= 0 || !rec.visible() || rec.kind() != LineKind::series)
            continue;
        const double r = px(rec.pick_radius());
        const Array& xs = rec.x();
        const Array& ys = rec.y();
        const std::size_t n = std::min(xs.size(), ys.size());
        QCPAxis* ya = axis_y(rec.axes());
        std::size_t begin = 0, end = n;
        // Sorted x values let a binary search narrow the scan to the columns under the circle;
        // unsorted series are scanned in full. min and max handle a reversed axis, where the left
        // pixel has the larger value.
        if (s->sorted()) {
            const double a = xAxis->pixelToCoord(pos.x() - r), b = xAxis->pixelToCoord(pos.x() + r);
            begin = static_cast<std::size_t>(
                std::lower_bound(xs.begin(), xs.begin() + static_cast<long>(n), std::min(a, b)) - xs.begin());
            end = static_cast<std::size_t>(
                std::upper_bound(xs.begin(), xs.begin() + static_cast<long>(n), std::max(a, b)) - xs.begin());
        }
        PickEvent p;
        p.tag = rec.tag();
        p.label = rec.label();
        for (std::size_t i = begin; i < end; ++i) {
            const double dx = xAxis->coordToPixel(xs[i]) - pos.x();
            const double dy = ya->coordToPixel(ys[i]) - pos.y();
            // Squares are compared to save the root, and the rim counts. A NaN distance fails the
            // test, so such points are not picked.
            if (dx * dx + dy * dy <= r * r)
                p.indices.push_back(i);
        }
        if (!p.indices.empty())
            out.push_back(std::move(p));
    }
    return out;
}

namespace {

// The view `r` scaled by 1/k about `anchor` (k > 1 zooms in).
QCPRange scaled_about(const QCPRange& r, double anchor, double k) {
    // The anchor keeps its relative place: 0 to 10 about 2 with k = 2 gives 1 to 6, where 2 is
    // still a fifth of the way in.
    return {anchor - (anchor - r.lower) / k, anchor + (r.upper - anchor) / k};
}

// Zoom out: the view [a, b] is squeezed into the part [c, d] of itself, so
// what was shown fills only [c, d] afterwards.
QCPRange squeezed_into(const QCPRange& view, double c, double d) {
    // The view 0 to 10 squeezed into 4 to 6 has f = 10 / 2 = 5 and becomes -20 to 30, of which 0
    // to 10 fills the part from 0.4 to 0.6. c and d must differ.
    const double a = view.lower, b = view.upper, f = (b - a) / (d - c);
    return {a - (c - a) * f, b + (b - d) * f};
}

}  // namespace

// The drag rectangle cut to the axes. A lock stretches it over the full other direction, which
// also shows the user what will be zoomed and lets a flat drag pass the minimum size test at
// release.
QRectF GraphCanvas::nav_band(QPointF a, QPointF b) const {
    const QRectF ax(axisRect()->rect());
    QRectF band = QRectF(a, b).normalized() & ax;
    if (axis_lock_ == AxisLock::x) {
        band.setTop(ax.top());
        band.setBottom(ax.bottom());
    } else if (axis_lock_ == AxisLock::y) {
        band.setLeft(ax.left());
        band.setRight(ax.right());
    }
    return band;
}

// Sets the ranges from the ones stored at the press and the total distance since, not from step to
// step, so rounding does not add up and returning to the start restores the view.
void GraphCanvas::pan_drag(QPointF to) {
    const QPointF d = to - drag_start_;
    const bool move_x = axis_lock_ != AxisLock::y, move_y = axis_lock_ != AxisLock::x;
    // Pixels per data unit of an axis at its range at the press.
    auto per_pixel = [](QCPAxis* a, const QCPRange& r) {
        // coordToPixel works with the axis' current range, so the range at the press is put back
        // before measuring. 0 to 10 over 500 pixels is 0.02 units per pixel, and 50 pixels to the
        // right then shift the view to -1 to 9. On y the quotient is negative because pixels run
        // downwards.
        a->setRange(r);
        return (r.upper - r.lower) / (a->coordToPixel(r.upper) - a->coordToPixel(r.lower));
    };
    auto apply = [&](QCPAxis* a, const QCPRange& r, double pixels, double anchor_px, double length_px,
                     double sign) {
        const double per = per_pixel(a, r);
        if (!std::isfinite(per))
            return;
        QCPRange next;
        if (nav_button_ == Qt::RightButton) {
            // Right and up zoom in, ten times over the axes' length.
            const double k = std::pow(10.0, sign * pixels / std::max(1.0, length_px));
            // A drag over the full length gives k = 10, a quarter of it about 1.78, and the
            // opposite way zooms out. The anchor is read while the axis still has the range of the
            // press.
            next = scaled_about(r, a->pixelToCoord(anchor_px), k);
        } else {
            next = QCPRange(r.lower - pixels * per, r.upper - pixels * per);
        }
        // An overflowed or collapsed range is not applied; the view falls back to the one at the
        // press.
        if (std::isfinite(next.lower) && std::isfinite(next.upper) && next.upper > next.lower)
            a->setRange(next);
        else
            a->setRange(r);
    };
    const QRect ax = axisRect()->rect();
    if (move_x) {
        apply(xAxis, drag_x_, d.x(), drag_start_.x(), ax.width(), 1.0);
        xAxis2->setRange(xAxis->range());
    }
    if (move_y) {
        apply(yAxis, drag_y_, d.y(), drag_start_.y(), ax.height(), -1.0);
        apply(yAxis2, drag_y2_, d.y(), drag_start_.y(), ax.height(), -1.0);
    }
}

// Left drags make the band the new view, right drags squeeze the old view into the band. min and
// max keep the order on reversed axes, and set_xlim and set_ylim bring the result within what an
// axis accepts.
void GraphCanvas::zoom_to_band(const QRectF& band, bool out) {
    auto zoomed = [&](const QCPAxis* a, double p0, double p1) {
        const double c = std::min(a->pixelToCoord(p0), a->pixelToCoord(p1));
        const double d = std::max(a->pixelToCoord(p0), a->pixelToCoord(p1));
        return out ? squeezed_into(a->range(), c, d) : QCPRange(c, d);
    };
    const QCPRange x = zoomed(xAxis, band.left(), band.right());
    const QCPRange y = zoomed(yAxis, band.bottom(), band.top());
    const QCPRange y2 = zoomed(yAxis2, band.bottom(), band.top());
    if (axis_lock_ != AxisLock::y)
        set_xlim(x.lower, x.upper);
    if (axis_lock_ != AxisLock::x) {
        set_ylim(y.lower, y.upper);
        set_ylim(y2.lower, y2.upper, AxesId::twin);
    }
}

// Holding X or Y limits navigation to that axis. The event is handed on to the base class in
// either case, so watching the keys does not consume them.
bool GraphCanvas::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (t == QEvent::KeyPress || t == QEvent::KeyRelease) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // A held key can send repeated releases and presses, which would make the lock flicker.
        if (!k->isAutoRepeat()) {
            const AxisLock lock = k->key() == Qt::Key_X   ? AxisLock::x
                                  : k->key() == Qt::Key_Y ? AxisLock::y
                                                          : AxisLock::none;
            // A release clears the lock it set and no other: X down, Y down, X up leaves the y
            // lock.
            if (lock != AxisLock::none && t == QEvent::KeyPress)
                axis_lock_ = lock;
            else if (lock != AxisLock::none && axis_lock_ == lock)
                axis_lock_ = AxisLock::none;
        }
    } else if (t == QEvent::ApplicationDeactivate) {
        // The release of the key would go to the other application, and the lock would stay.
        axis_lock_ = AxisLock::none;
    }
    return QCustomPlot::eventFilter(watched, event);
}

// Order matters to the slots: picked signals come before pressed. With a navigation mode set,
// neither picking, legend dragging nor the selector takes part. The base class handler is not
// called, so QCustomPlot's own dragging and selecting stay out.
void GraphCanvas::mousePressEvent(QMouseEvent* ev) {
    guarded([&] {
        const CanvasEvent e = make_event(ev);
        if (nav_mode_ != NavMode::none) {
            const bool nav_button = ev->button() == Qt::LeftButton || ev->button() == Qt::RightButton;
            // A second button during a drag must not restart it with new start ranges.
            if (e.in_axes && nav_button && !nav_drag_) {
                nav_drag_ = true;
                nav_button_ = ev->button();
                drag_start_ = ev->position();
                drag_x_ = xAxis->range();
                drag_y_ = yAxis->range();
                drag_y2_ = yAxis2->range();
            }
            Q_EMIT pressed(e);
            return;
        }
        if (has_legend() && ev->button() == Qt::LeftButton && legend_->last_rect.contains(ev->position())) {
            legend_drag_ = true;
            legend_grab_ = ev->position() - legend_->last_rect.topLeft();
        } else {
            for (PickEvent& p : pick_at(ev->position())) {
                p.mouse = e;
                Q_EMIT picked(p);
            }
        }
        if (!legend_drag_)
            selector_->press(e);
        Q_EMIT pressed(e);
    });
}

void GraphCanvas::mouseMoveEvent(QMouseEvent* ev) {
    guarded([&] {
        const CanvasEvent e = make_event(ev);
        if (nav_drag_ && nav_mode_ == NavMode::pan) {
            pan_drag(ev->position());
            // Queued, so several moves in one turn of the event loop share a replot; the full
            // draw() with settled margins comes at the release.
            replot(QCustomPlot::rpQueuedReplot);
        } else if (nav_drag_ && nav_mode_ == NavMode::zoom) {
            const QRectF band = nav_band(drag_start_, ev->position());
            zoom_band_->topLeft->setCoords(band.topLeft());
            zoom_band_->bottomRight->setCoords(band.bottomRight());
            zoom_band_->setVisible(true);
            draw_overlay();
        } else if (legend_drag_) {
            const QRectF ax(axisRect()->rect());
            const QPointF tl = ev->position() - legend_grab_;
            legend_->top_left = QPointF((tl.x() - ax.left()) / ax.width(), (tl.y() - ax.top()) / ax.height());
            layer(QStringLiteral("legend"))->replot();
        } else {
            selector_->move(e);
        }
        Q_EMIT moved(e);
    });
}

void GraphCanvas::mouseReleaseEvent(QMouseEvent* ev) {
    guarded([&] {
        const CanvasEvent e = make_event(ev);
        if (nav_drag_ && ev->button() != nav_button_) {
            // Another button while a drag runs: the drag goes on.
        } else if (nav_drag_) {
            nav_drag_ = false;
            const bool out = nav_button_ == Qt::RightButton;
            nav_button_ = Qt::NoButton;
            if (nav_mode_ == NavMode::zoom) {
                zoom_band_->setVisible(false);
                const QRectF band = nav_band(drag_start_, ev->position());
                // A click or a tiny movement leaves the view as it is; the band must be 5 pixels
                // or more on both sides to count.
                if (band.width() >= 5 && band.height() >= 5) {
                    zoom_to_band(band, out);
                    draw();
                    Q_EMIT view_changed();
                } else {
                    draw_overlay();
                }
            } else {
                draw();
                Q_EMIT view_changed();
            }
        } else if (legend_drag_) {
            legend_drag_ = false;
        } else {
            selector_->release(e);
        }
        Q_EMIT released(e);
    });
}

// Qt delivers the second press of a double click here instead of to mousePressEvent, so it starts
// no drag, pick or selection; the release that follows still goes to mouseReleaseEvent.
void GraphCanvas::mouseDoubleClickEvent(QMouseEvent* ev) {
    guarded([&] {
        CanvasEvent e = make_event(ev);
        e.dblclick = true;
        Q_EMIT pressed(e);
    });
}

void GraphCanvas::wheelEvent(QWheelEvent* ev) {
    // An ignored event goes to the parent widget, so a scroll area around the canvas can scroll.
    ev->ignore();
}

void GraphCanvas::resizeEvent(QResizeEvent* ev) {
    // Collapsed to no size (a hidden panel): there is nothing to paint into,
    // and the next real size lays out and draws again.
    if (ev->size().isEmpty())
        return;
    QCustomPlot::resizeEvent(ev);
    // Called after the base class, which gives the axes their new size; wrapping and tick counts
    // are measured from it.
    update_margins();
}

// ---- text item ------------------------------------------------------------

TextItem::TextItem(GraphCanvas* canvas, const TextRecord& record, QCPAxis* y_axis)
    : QCPAbstractItem(canvas),
      record_(record),
      canvas_(canvas),
      position_(createPosition(QStringLiteral("position"))) {
    setClipToAxisRect(false);
    if (record_.coords == TextRecord::Coords::axes_fraction) {
        position_->setType(QCPItemPosition::ptAxisRectRatio);
        position_->setAxisRect(canvas->axisRect());
        // Ratios run down from the top; fractions run up from the bottom.
        position_->setCoords(record_.x, 1.0 - record_.y);
    } else {
        position_->setAxes(canvas->xAxis, y_axis);
        position_->setCoords(record_.x, record_.y);
    }
}

// Changes the stored text alone; margins and picture follow at the next draw().
void TextItem::set_text(std::string text) {
    record_.text = std::move(text);
}

void TextItem::draw(QCPPainter* painter) {
    if (record_.text.empty())
        return;
    // A colour that cannot be resolved leaves the text black instead of stopping the draw.
    Rgba c{0, 0, 0, 1};
    try {
        c = record_.color.resolve();
    } catch (const std::exception&) {
    }
    painter->setPen(to_qcolor(c));
    draw_text(*painter, record_.text, position_->pixelPosition(), canvas_->px(record_.fontsize));
}

// ---- rectangle selector ---------------------------------------------------

RectangleSelector::RectangleSelector(GraphCanvas* canvas) : QObject(canvas), canvas_(canvas) {
    band_ = new QCPItemRect(canvas);
    band_->setLayer(QStringLiteral("overlay"));
    band_->setClipToAxisRect(false);
    band_->topLeft->setType(QCPItemPosition::ptAbsolute);
    band_->bottomRight->setType(QCPItemPosition::ptAbsolute);
    band_->setPen(QPen(Qt::black, 1));
    band_->setBrush(QColor(255, 0, 0, 50));
    band_->setVisible(false);
}

// Switching off drops a running drag without a selected signal.
void RectangleSelector::set_active(bool active) {
    active_ = active;
    if (!active) {
        dragging_ = false;
        band_->setVisible(false);
    }
}

// Starts a selection. The in_axes test guarantees that start_ has x, y and y2, which release()
// reads without testing.
bool RectangleSelector::press(const CanvasEvent& e) {
    if (!active_ || !e.in_axes || e.button != Qt::LeftButton)
        return false;
    dragging_ = true;
    start_ = e;
    return true;
}

bool RectangleSelector::move(const CanvasEvent& e) {
    if (!dragging_)
        return false;
    if (visible_) {
        const QRectF r = QRectF(start_.widget, e.widget).normalized() & QRectF(canvas_->axisRect()->rect());
        band_->topLeft->setCoords(r.topLeft());
        band_->bottomRight->setCoords(r.bottomRight());
        band_->setVisible(true);
        canvas_->draw_overlay();
    }
    return true;
}

bool RectangleSelector::release(const CanvasEvent& e) {
    if (!dragging_)
        return false;
    dragging_ = false;
    band_->setVisible(false);
    canvas_->draw_overlay();
    // Clamp the release to the axes, as the band is.
    const QRect ax = canvas_->axisRect()->rect();
    // right() and bottom() are the last pixels inside, so the clamped point counts as in the axes
    // and event_at fills its coordinates.
    const QPointF p(std::clamp(e.widget.x(), double(ax.left()), double(ax.right())),
                    std::clamp(e.widget.y(), double(ax.top()), double(ax.bottom())));
    CanvasEvent end = canvas_->event_at(p);
    end.button = e.button;
    end.modifiers = e.modifiers;
    // Both directions must reach the minimum size; a smaller drag is used up without a signal.
    if (std::abs(end.widget.x() - start_.widget.x()) < min_x_ ||
        std::abs(end.widget.y() - start_.widget.y()) < min_y_)
        return true;
    // Data coordinates are ordered one by one, so `low` and `high` hold the two corners whatever
    // way the drag went or an axis runs. Their widget and pixel positions are not swapped and stay
    // those of press and release.
    CanvasEvent low = start_, high = end;
    if (*high.x < *low.x)
        std::swap(low.x, high.x);
    if (*high.y < *low.y)
        std::swap(low.y, high.y);
    if (*high.y2 < *low.y2)
        std::swap(low.y2, high.y2);
    Q_EMIT selected(low, high);
    return true;
}

}  // namespace pravix::plot
