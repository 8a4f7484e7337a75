#pragma once
// Value records of what the graph draws. The caller owns them; a canvas
// takes a cheap snapshot (the arrays are shared, never copied) when a record
// is added, and draws that snapshot at each redraw.

#include <memory>
#include <optional>
#include <string>

#include "core/model/types.hpp"
#include "plot/style.hpp"

namespace pravix::plot {

using SharedArray = std::shared_ptr<const Array>;
inline SharedArray share(Array a) {
    return std::make_shared<const Array>(std::move(a));
}

enum class LineKind { series, vertical, horizontal };
enum class AxesId { main, twin, residual };

// One named line: data points, a straight line across the axes, or both
// styled alike. Setters validate (ValueError) and keep the style text verbatim.
class LineRecord {
public:
    LineRecord();
    LineRecord(Array x, Array y);

    // Data. For vertical and horizontal lines the position is the first x
    // (or y) value.
    const Array& x() const { return *x_; }
    const Array& y() const { return *y_; }
    const SharedArray& shared_x() const { return x_; }
    const SharedArray& shared_y() const { return y_; }
    void set_data(Array x, Array y);
    void set_data(SharedArray x, SharedArray y);
    // A straight line across the axes at x (vertical) or y (horizontal).
    void set_vertical(double x);
    void set_horizontal(double y);
    std::optional<double> position() const;

    const std::string& label() const { return label_; }
    void set_label(std::string label) { label_ = std::move(label); }

    const ColourSpec& color() const { return color_; }
    const Rgba& resolved_color() const { return color_rgba_; }
    void set_color(ColourSpec spec);

    const std::string& linestyle() const { return linestyle_text_; }
    LineStyle resolved_linestyle() const { return linestyle_; }
    void set_linestyle(std::string code);

    double linewidth() const { return linewidth_; }
    void set_linewidth(double points) { linewidth_ = points; }

    const MarkerSpec& marker() const { return marker_; }
    MarkerShape resolved_marker() const { return marker_shape_; }
    void set_marker(MarkerSpec spec);

    double markersize() const { return markersize_; }
    void set_markersize(double points) { markersize_ = points; }
    double markeredgewidth() const { return markeredgewidth_; }
    void set_markeredgewidth(double points) { markeredgewidth_ = points; }

    const std::string& fillstyle() const { return fillstyle_text_; }
    FillStyle resolved_fillstyle() const { return fillstyle_; }
    void set_fillstyle(std::string code);

    // Face and edge colours; empty means "the line colour".
    const ColourSpec& markerfacecolor() const { return face_; }
    const ColourSpec& markeredgecolor() const { return edge_; }
    void set_markerfacecolor(ColourSpec spec);
    void set_markeredgecolor(ColourSpec spec);
    Rgba resolved_face() const;
    Rgba resolved_edge() const;

    bool visible() const { return visible_; }
    void set_visible(bool v) { visible_ = v; }
    LineKind kind() const { return kind_; }
    AxesId axes() const { return axes_; }
    void set_axes(AxesId a) { axes_ = a; }

    // The caller's name for the line (picks report it); 0 by default.
    int tag() const { return tag_; }
    void set_tag(int tag) { tag_ = tag; }

    // Pick radius in points; 0 means not pickable.
    double pick_radius() const { return pick_radius_; }
    void set_pick_radius(double points) { pick_radius_ = points; }

private:
    SharedArray x_;
    SharedArray y_;
    std::string label_;
    ColourSpec color_ = "C0";
    Rgba color_rgba_{0x1f / 255.0, 0x77 / 255.0, 0xb4 / 255.0, 1.0};
    std::string linestyle_text_ = "-";
    LineStyle linestyle_ = LineStyle::solid;
    double linewidth_ = 1.5;
    MarkerSpec marker_ = std::string("None");
    MarkerShape marker_shape_ = MarkerShape::none;
    double markersize_ = 6.0;
    double markeredgewidth_ = 1.0;
    std::string fillstyle_text_ = "full";
    FillStyle fillstyle_ = FillStyle::full;
    ColourSpec face_;
    ColourSpec edge_;
    std::optional<Rgba> face_rgba_;
    std::optional<Rgba> edge_rgba_;
    bool visible_ = true;
    LineKind kind_ = LineKind::series;
    AxesId axes_ = AxesId::main;
    double pick_radius_ = 0.0;
    int tag_ = 0;
};

// Error bars at points (x, y) with optional per-point σ in x and y.
struct ErrorBarRecord {
    SharedArray x;
    SharedArray y;
    SharedArray xerr;  // null: no horizontal bars
    SharedArray yerr;  // null: no vertical bars
    ColourSpec color = "k";
    double linewidth = 1.5;  // points
    double capsize = 3.0;    // points, half the cap's length
    double capthick = 1.5;   // points
    AxesId axes = AxesId::main;
};

// Bars of a histogram: left edges, widths and heights.
struct BarRecord {
    Array left;
    Array width;
    Array height;
    ColourSpec edgecolor = "black";
    ColourSpec facecolor = "C0";
    double linewidth = 1.0;
    AxesId axes = AxesId::main;
};

// A text on the axes; math text between "$" signs.
struct TextRecord {
    enum class Coords { data, axes_fraction };
    std::string text;
    double x = 0.0;
    double y = 0.0;
    Coords coords = Coords::data;
    double fontsize = 10.0;  // points
    ColourSpec color = "k";
    AxesId axes = AxesId::main;
};

}  // namespace pravix::plot
