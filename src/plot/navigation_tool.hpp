#pragma once
// The graph tool strip: Home, Pan, Zoom, Customize and Save over a
// GraphCanvas, with a view history of (x, y, twin y) ranges. Pan and Zoom
// are exclusive modes; the four signals follow the action they report.

#include <vector>

#include <QLabel>
#include <QString>
#include <QToolBar>

#include "plot/graph_canvas.hpp"

namespace pravix::plot {

struct View {
    std::pair<double, double> x, y, y2;
    friend bool operator==(const View&, const View&) = default;
};

class NavigationTool : public QToolBar {
    Q_OBJECT
public:
    NavigationTool(GraphCanvas* canvas, QWidget* parent = nullptr, bool coordinates = true);

    // The texts of the tools, in order.
    static const QStringList& tool_names();

    NavMode mode() const { return canvas_->nav_mode(); }
    // "" with no mode, "pan/zoom" while panning, "zoom rect" while zooming.
    QString mode_text() const;

    // The tool operations; each is run by its button.
    void home();
    void pan();
    void zoom();
    void save_figure();
    void edit_parameters();

    // View history: push the current view; forget every view (after a redraw).
    void push_current();
    void update();
    void back();
    void forward();
    std::size_t history_size() const { return views_.size(); }
    View current_view() const;

    QAction* action_named(const QString& text) const;
    // Blanks the pointer's coordinates until the pointer next moves (after
    // the axes changed under a pointer that stood still).
    void clear_coordinates();

Q_SIGNALS:
    void zoomClicked();
    void homeClicked();
    void saveClicked();
    void customizeClicked();

private:
    void apply(const View& v);
    void sync_checks();
    void show_coordinates(const CanvasEvent& e);

    GraphCanvas* canvas_;
    std::vector<View> views_;
    std::size_t pos_ = 0;  // index of the current view in views_
    QAction* pan_action_ = nullptr;
    QAction* zoom_action_ = nullptr;
    QLabel* coordinates_ = nullptr;
};

}  // namespace pravix::plot
