/*
 * Stores the data and style of one plotted line. A style setter parses or resolves its argument
 * before it stores anything, so a call that throws leaves the record as it was. New data replaces
 * whole shared arrays, so a snapshot holding the old arrays keeps the old data.
 */
#include "plot/line_record.hpp"

#include "core/text/errors.hpp"

namespace pravix::plot {

LineRecord::LineRecord() : x_(share({})), y_(share({})) {}

LineRecord::LineRecord(Array x, Array y) : x_(share(std::move(x))), y_(share(std::move(y))) {}

void LineRecord::set_data(Array x, Array y) {
    set_data(share(std::move(x)), share(std::move(y)));
}

void LineRecord::set_data(SharedArray x, SharedArray y) {
    // x() and y() dereference without a check, so a null pointer becomes an empty array.
    x_ = x ? std::move(x) : share({});
    y_ = y ? std::move(y) : share({});
    kind_ = LineKind::series;
}

void LineRecord::set_vertical(double x) {
    // Both points carry x, so position() can read the first: 3 gives x {3, 3} and y {0, 1}.
    x_ = share({x, x});
    y_ = share({0.0, 1.0});
    kind_ = LineKind::vertical;
}

void LineRecord::set_horizontal(double y) {
    x_ = share({0.0, 1.0});
    y_ = share({y, y});
    kind_ = LineKind::horizontal;
}

std::optional<double> LineRecord::position() const {
    if (kind_ == LineKind::horizontal)
        return y_->empty() ? std::nullopt : std::optional<double>(y_->front());
    return x_->empty() ? std::nullopt : std::optional<double>(x_->front());
}

void LineRecord::set_color(ColourSpec spec) {
    const Rgba c = spec.resolve();
    color_ = std::move(spec);
    color_rgba_ = c;
}

void LineRecord::set_linestyle(std::string code) {
    linestyle_ = parse_line_style(code);
    linestyle_text_ = std::move(code);
}

void LineRecord::set_marker(MarkerSpec spec) {
    marker_shape_ = parse_marker(spec);
    marker_ = std::move(spec);
}

void LineRecord::set_fillstyle(std::string code) {
    fillstyle_ = parse_fill_style(code);
    fillstyle_text_ = std::move(code);
}

void LineRecord::set_markerfacecolor(ColourSpec spec) {
    // empty() and resolve() must run before the move. Without a colour of its own, the face
    // follows later changes of the line colour.
    face_rgba_ = spec.empty() ? std::nullopt : std::optional<Rgba>(spec.resolve());
    face_ = std::move(spec);
}

void LineRecord::set_markeredgecolor(ColourSpec spec) {
    edge_rgba_ = spec.empty() ? std::nullopt : std::optional<Rgba>(spec.resolve());
    edge_ = std::move(spec);
}

Rgba LineRecord::resolved_face() const {
    return face_rgba_ ? *face_rgba_ : color_rgba_;
}
Rgba LineRecord::resolved_edge() const {
    return edge_rgba_ ? *edge_rgba_ : color_rgba_;
}

}  // namespace pravix::plot
