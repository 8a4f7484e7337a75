/*
 * Builds a toolbar that drives a graph canvas: its buttons switch the canvas between pan, zoom and
 * no mode, or emit signals that leave the work to whoever listens. The canvas reports back through
 * its own signals: a press or a changed view feeds a list of views, and pointer moves feed the
 * coordinate label. back(), forward() and home() walk that list through an index and put the
 * chosen view back on the canvas. The current mode lives in the canvas, so the checked state of
 * the buttons is set from it after each switch.
 */
#include "plot/navigation_tool.hpp"

#include <QPainter>
#include <QPainterPath>

#include "core/text/number_text.hpp"

namespace pravix::plot {

namespace {

// Simple line-art icons of our own, drawn at a few sizes.
QIcon make_icon(const QString& name) {
    // The shapes below use a 24 by 24 grid, and the painter's scale fits them to each size. Pen
    // widths scale too: 1.8 becomes 1.2 pixels at side 16 and 3.6 at side 48.
    QIcon icon;
    for (int side : {16, 24, 32, 48}) {
        QPixmap pm(side, side);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(side / 24.0, side / 24.0);
        QPen pen(QColor(40, 40, 40), 1.8);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        if (name == QLatin1String("Home")) {
            QPainterPath roof;
            roof.moveTo(3, 12);
            roof.lineTo(12, 4);
            roof.lineTo(21, 12);
            p.drawPath(roof);
            p.drawRect(QRectF(6, 11, 12, 9));
            p.drawRect(QRectF(10.5, 14, 3, 6));
        } else if (name == QLatin1String("Pan")) {
            p.drawLine(QPointF(12, 3), QPointF(12, 21));
            p.drawLine(QPointF(3, 12), QPointF(21, 12));
            // Each triple is one arrowhead, with its tip in the middle point, where an arm of the
            // cross ends.
            for (auto [a, b, c] : {std::tuple{QPointF(9, 6), QPointF(12, 3), QPointF(15, 6)},
                                   {QPointF(9, 18), QPointF(12, 21), QPointF(15, 18)},
                                   {QPointF(6, 9), QPointF(3, 12), QPointF(6, 15)},
                                   {QPointF(18, 9), QPointF(21, 12), QPointF(18, 15)}}) {
                p.drawLine(a, b);
                p.drawLine(b, c);
            }
        } else if (name == QLatin1String("Zoom")) {
            p.drawEllipse(QPointF(10, 10), 6, 6);
            QPen thick = pen;
            thick.setWidthF(3);
            p.setPen(thick);
            p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
        } else if (name == QLatin1String("Customize")) {
            // Three sliders at y = 6, 12 and 18, with knobs at x = 8, 15 and 8. The white brush
            // makes a knob cover the line drawn under it.
            for (int i = 0; i < 3; ++i) {
                const double y = 6 + 6 * i;
                p.drawLine(QPointF(3, y), QPointF(21, y));
                p.setBrush(Qt::white);
                p.drawEllipse(QPointF(i == 1 ? 15 : 8, y), 2.2, 2.2);
            }
        } else {  // Save
            // A name that matches no branch above gets this drawing too.
            p.drawRoundedRect(QRectF(4, 4, 16, 16), 1.5, 1.5);
            p.drawRect(QRectF(8, 4, 8, 5));
            p.drawRect(QRectF(7, 13, 10, 7));
        }
        // The painter must let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

// The order here is the order of the buttons, and the constructor's tips are matched to it by
// index. Pan and Zoom must stay in the list, since sync_checks() uses their actions without a null
// check.
const QStringList& NavigationTool::tool_names() {
    static const QStringList names{QStringLiteral("Home"), QStringLiteral("Pan"), QStringLiteral("Zoom"),
                                   QStringLiteral("Customize"), QStringLiteral("Save")};
    return names;
}

NavigationTool::NavigationTool(GraphCanvas* canvas, QWidget* parent, bool coordinates)
    : QToolBar(parent), canvas_(canvas) {
    const QStringList tips{
        QStringLiteral("Reset original view"),
        QStringLiteral("Pan the axes with the left mouse button, zoom them with the right; "
                       "hold x or y to move one axis only"),
        QStringLiteral("Zoom to a rectangle drawn with the left mouse button, out of it with the "
                       "right; hold x or y to zoom one axis only"),
        QStringLiteral("Edit the axis limits and line styles"), QStringLiteral("Save the figure")};
    for (int i = 0; i < tool_names().size(); ++i) {
        const QString& name = tool_names()[i];
        QAction* a = addAction(make_icon(name), name);
        a->setToolTip(tips[i]);
        if (name == QLatin1String("Home")) {
            connect(a, &QAction::triggered, this, [this] { home(); });
        } else if (name == QLatin1String("Pan")) {
            a->setCheckable(true);
            pan_action_ = a;
            connect(a, &QAction::triggered, this, [this] { pan(); });
        } else if (name == QLatin1String("Zoom")) {
            a->setCheckable(true);
            zoom_action_ = a;
            connect(a, &QAction::triggered, this, [this] { zoom(); });
        } else if (name == QLatin1String("Customize")) {
            connect(a, &QAction::triggered, this, [this] { edit_parameters(); });
        } else {
            connect(a, &QAction::triggered, this, [this] { save_figure(); });
        }
    }
    // Home and Save get longer texts here, which replace their tips from the list above and also
    // serve as status tips.
    for (QAction* a : actions()) {
        if (a->text() == QLatin1String("Home")) {
            a->setToolTip(QStringLiteral("Reset to automatic view and clear saved custom axis limits."));
            a->setStatusTip(QStringLiteral("Reset to automatic view and clear saved custom axis limits."));
        } else if (a->text() == QLatin1String("Save")) {
            a->setToolTip(
                QStringLiteral("Open the print/export dialog to save, export, or print the graph."));
            a->setStatusTip(
                QStringLiteral("Open the print/export dialog to save, export, or print the graph."));
        }
    }
    if (coordinates) {
        coordinates_ = new QLabel(this);
        coordinates_->setObjectName(QStringLiteral("coordinates"));
        coordinates_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Expanding takes the free width, so the right-aligned text sits at the far end. Ignored
        // keeps the label's height hint out of the layout.
        coordinates_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        addWidget(coordinates_);
    }
    // The first view of a pan or zoom is kept before the canvas changes it.
    connect(canvas_, &GraphCanvas::pressed, this, [this](const CanvasEvent& e) {
        if (mode() != NavMode::none && e.in_axes &&
            (e.button == Qt::LeftButton || e.button == Qt::RightButton) && views_.empty())
            push_current();
    });
    // With an empty history, a press in view A stores A, and the change to B then gives [A, B]
    // with the index at 1, so back() returns to A.
    connect(canvas_, &GraphCanvas::view_changed, this, [this] { push_current(); });
    connect(canvas_, &GraphCanvas::moved, this, [this](const CanvasEvent& e) { show_coordinates(e); });
}

// Empty when no mode is on; show_coordinates() relies on that to leave out the brackets.
QString NavigationTool::mode_text() const {
    switch (mode()) {
        case NavMode::pan:
            return QStringLiteral("pan/zoom");
        case NavMode::zoom:
            return QStringLiteral("zoom rect");
        case NavMode::none:
            break;
    }
    return {};
}

// Compares the whole text, case included, and returns null when no action has it.
QAction* NavigationTool::action_named(const QString& text) const {
    for (QAction* a : actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The twin axis limits are taken even while that axis is hidden, so apply() can restore all three
// ranges.
View NavigationTool::current_view() const {
    return {canvas_->xlim(), canvas_->ylim(AxesId::main), canvas_->ylim(AxesId::twin)};
}

void NavigationTool::apply(const View& v) {
    canvas_->set_xlim(v.x.first, v.x.second);
    canvas_->set_ylim(v.y.first, v.y.second, AxesId::main);
    canvas_->set_ylim(v.y2.first, v.y2.second, AxesId::twin);
    canvas_->draw();
}

// With [A, B, C] and the index at 1, a new view D cuts the list to [A, B] and gives [A, B, D] with
// the index at 2.
void NavigationTool::push_current() {
    if (!views_.empty())
        views_.resize(pos_ + 1);  // a new view drops the forward views
    views_.push_back(current_view());
    pos_ = views_.size() - 1;
}

// Forgets the history without touching the canvas. The next view stored becomes the one home()
// returns to.
void NavigationTool::update() {
    views_.clear();
    pos_ = 0;
}

void NavigationTool::back() {
    if (views_.empty() || pos_ == 0)
        return;
    apply(views_[--pos_]);
}

void NavigationTool::forward() {
    if (views_.empty() || pos_ + 1 >= views_.size())
        return;
    apply(views_[++pos_]);
}

// Goes to the first view but keeps the later ones, so forward() still works afterwards. The signal
// goes out even with no history, and after the view is applied, so listeners have the last word on
// the limits.
void NavigationTool::home() {
    if (!views_.empty()) {
        pos_ = 0;
        apply(views_.front());
    }
    Q_EMIT homeClicked();
}

// Choosing the mode that is already on turns it off; choosing it while zoom is on replaces zoom.
void NavigationTool::pan() {
    canvas_->set_nav_mode(mode() == NavMode::pan ? NavMode::none : NavMode::pan);
    sync_checks();
    Q_EMIT zoomClicked();
}

void NavigationTool::zoom() {
    canvas_->set_nav_mode(mode() == NavMode::zoom ? NavMode::none : NavMode::zoom);
    sync_checks();
    Q_EMIT zoomClicked();
}

void NavigationTool::save_figure() {
    Q_EMIT saveClicked();
}

void NavigationTool::edit_parameters() {
    Q_EMIT customizeClicked();
}

// A click toggles only the clicked action, so the other one must be cleared here. setChecked()
// does not emit triggered, so this cannot call pan() or zoom() again.
void NavigationTool::sync_checks() {
    pan_action_->setChecked(mode() == NavMode::pan);
    zoom_action_->setChecked(mode() == NavMode::zoom);
}

void NavigationTool::clear_coordinates() {
    if (coordinates_)
        coordinates_->clear();
}

void NavigationTool::show_coordinates(const CanvasEvent& e) {
    if (!coordinates_)
        return;
    // Outside the axes, or without both values, the label is emptied, mode text included. The
    // check also guards the dereferences below.
    if (!e.in_axes || !e.x || !e.y) {
        coordinates_->clear();
        return;
    }
    QString text = QStringLiteral("x=%1 y=%2")
                       .arg(QString::fromStdString(num::general(*e.x, 6)),
                            QString::fromStdString(num::general(*e.y, 6)));
    // The twin value is added only while that axis is shown and the event carries one.
    if (canvas_->twin_visible() && e.y2)
        text += QStringLiteral(" y2=%1").arg(QString::fromStdString(num::general(*e.y2, 6)));
    if (!mode_text().isEmpty())
        text += QStringLiteral("  [") + mode_text() + QStringLiteral("]");
    coordinates_->setText(text);
}

}  // namespace pravix::plot
