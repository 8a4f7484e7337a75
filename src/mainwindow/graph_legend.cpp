// One legend for the main and the secondary axes, without automatic labels
// and honouring each line role's legend choice.

#include <QSlider>

#include <cctype>

#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

namespace {

// A label that may appear in a legend.
bool legend_label_ok(const std::string& lbl) {
    if (lbl.empty())
        return false;
    const std::size_t b = lbl.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos)
        return false;
    const std::size_t e = lbl.find_last_not_of(" \t\n\r\f\v");
    std::string low = lbl.substr(b, e - b + 1);
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low[0] != '_' && low.find("nolegend") == std::string::npos &&
           low.find("_line") == std::string::npos && low.find("_child") == std::string::npos;
}

}  // namespace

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

void MainWindow::make_combined_legend(plot::GraphCanvas* ax1, bool ax2) {
    std::vector<const plot::LineRecord*> candidates = ax1->lines(plot::AxesId::main);
    if (ax2) {
        for (const plot::LineRecord* l : ax1->lines(plot::AxesId::twin))
            candidates.push_back(l);
    }
    std::vector<std::string> labels;
    std::vector<const plot::LineRecord*> keeps;
    for (const plot::LineRecord* l : candidates) {
        if (legend_label_ok(l->label()) && _line_in_legend(*l)) {
            labels.push_back(l->label());
            keeps.push_back(l);
        }
    }
    if (keeps.empty())
        return;
    const double ratio = fontratios.size() > 2 ? fontratios[2] : 0.75;
    ax1->make_legend(keeps, labels, static_cast<int>(slider->value() * ratio));
}

std::optional<double> MainWindow::_line_x_position(const plot::LineRecord& line) {
    if (line.x().empty())
        return std::nullopt;
    return line.x().front();
}

}  // namespace pravix
