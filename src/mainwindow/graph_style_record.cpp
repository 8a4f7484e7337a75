/*
 * Turns a line's style into a record of texts that can be stored and later put back on a line. The
 * path that starts from a drawn line reads its getters and passes the values to the path that
 * takes them one by one, so both give the same form. No state is kept between calls, and the line
 * is read but not changed.
 */
#include "mainwindow/graph_style_record.hpp"

#include "plot/style_text.hpp"

namespace pravix::graph {

project::LineStyleModel line_style_from_artist(const plot::LineRecord* line,
                                               std::optional<bool> legend_visible) {
    project::LineStyleModel s;
    s.legend_visible = legend_visible;
    // A null line still yields a usable record: the texts stay empty while legend_visible keeps
    // what the caller passed.
    if (line == nullptr)
        return s;
    return line_style_from_values(line->label(), line->color(), line->linestyle(), line->linewidth(),
                                  line->marker(), line->markersize(), line->markerfacecolor(),
                                  line->markeredgecolor(), line->fillstyle(), legend_visible);
}

project::LineStyleModel line_style_from_values(const std::string& label, const plot::ColourSpec& color,
                                               const std::string& linestyle, double linewidth,
                                               const plot::MarkerSpec& marker, double markersize,
                                               const plot::ColourSpec& markerfacecolor,
                                               const plot::ColourSpec& markeredgecolor,
                                               const std::string& fillstyle,
                                               std::optional<bool> legend_visible) {
    project::LineStyleModel s;
    s.label = label;
    s.legend_visible = legend_visible;
    s.color = color.text();
    s.linestyle = linestyle;
    // Numbers are stored as text too, so a reader has to parse them again, as MainWindow does with
    // linewidth when it sets the size slider.
    s.linewidth = plot::number_text(linewidth);
    s.marker = plot::marker_text(marker);
    s.markersize = plot::number_text(markersize);
    s.fillstyle = fillstyle;
    s.markerfacecolor = markerfacecolor.text();
    s.markeredgecolor = markeredgecolor.text();
    return s;
}

}  // namespace pravix::graph
