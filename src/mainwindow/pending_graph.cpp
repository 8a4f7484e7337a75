// Members of other areas that the graph code calls, until their own code
// lands.

#include "mainwindow/mainwindow.hpp"

namespace pravix {

bool MainWindow::_show_limit_lines_for_dataset(int dataset_index) const {
    if (dataset_index == 0)
        return _show_line1_in_current_view() && dsets[0].vlines;
    return _show_line2_in_current_view() && dsets[1].vlines && !dsets[1].trial;
}

}  // namespace pravix
