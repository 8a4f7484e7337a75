// One legend for the main and the secondary axes, without automatic labels
// and honouring each line role's legend choice.

#include <QSlider>

#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"
#include "plot/font_size.hpp"
#include "plot/style_text.hpp"

namespace pravix {

// Finds the style record by the line's tag, so a line must be tagged before the legend is built. A
// role with no stored choice is shown; only an explicit false hides it.
bool MainWindow::_line_in_legend(const plot::LineRecord& line) const {
    const project::LineStyleModel* role = nullptr;
    switch (line.tag()) {
        case graph_tag::line1:
            role = &plot_state.data_line;
            break;
        case graph_tag::fitline:
            role = &plot_state.fit_line;
            break;
        case graph_tag::line2:
            role = &plot_state.data_line2;
            break;
        case graph_tag::fitline2:
            role = &plot_state.fit_line2;
            break;
        case graph_tag::intline:
            role = &plot_state.calc_line;
            break;
        case graph_tag::compline:
            role = &plot_state.unweighted_line;
            break;
        case graph_tag::exline:
            role = &plot_state.excluded_line;
            break;
        case graph_tag::exline2:
            role = &plot_state.excluded_line2;
            break;
        default:
            return true;  // bands, limit lines, lines of other figures
    }
    return role->legend_visible.value_or(true);
}

// Gathers main-axis lines first, then the secondary ones, which sets the order of the entries.
// Only lines already added to the canvas are seen, so replot calls this after adding them.
void MainWindow::make_combined_legend(plot::GraphCanvas* ax1, bool ax2) {
    std::vector<const plot::LineRecord*> candidates = ax1->lines(plot::AxesId::main);
    if (ax2) {
        for (const plot::LineRecord* l : ax1->lines(plot::AxesId::twin))
            candidates.push_back(l);
    }
    // The two vectors run in parallel: labels[i] names keeps[i], so both are pushed together.
    std::vector<std::string> labels;
    std::vector<const plot::LineRecord*> keeps;
    for (const plot::LineRecord* l : candidates) {
        if (plot::legend_label_ok(l->label()) && _line_in_legend(*l)) {
            labels.push_back(l->label());
            keeps.push_back(l);
        }
    }
    if (keeps.empty())
        return;
    // The third font ratio sizes the legend, with 0.75 when the list has fewer than three entries.
    const double ratio = fontratios.size() > 2 ? fontratios[2] : 0.75;
    ax1->make_legend(keeps, labels, plot::font_points(slider->value(), ratio));
}

// Reads a limit line's position from its first x value, and gives nothing for a line without
// points.
std::optional<double> MainWindow::_line_x_position(const plot::LineRecord& line) {
    if (line.x().empty())
        return std::nullopt;
    return line.x().front();
}

}  // namespace pravix
