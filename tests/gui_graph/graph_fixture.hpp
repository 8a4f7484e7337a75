#pragma once
// A main window with its settings in a private folder and every box
// answered by a script.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../support/window_fixture.hpp"
#include "app/prompter.hpp"
#include "app/settings.hpp"
#include "mainwindow/graph_roles.hpp"
#include "mainwindow/mainwindow.hpp"

namespace pravix {

class GraphWindowTest : public WindowFixture {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(install_prompter([](QMessageBox&) -> QAbstractButton* { return nullptr; }));
        window_ = std::make_unique<MainWindow>();
    }
    MainWindow& w() { return *window_; }
    plot::GraphCanvas& canvas() { return *window_->canvas1; }

    // Points of a line, drawn as markers.
    void load(int n, Array x, Array y) {
        FitData& d = w().dsets[static_cast<std::size_t>(n)];
        d.x = std::move(x);
        d.y = std::move(y);
        plot::LineRecord& line = n == 0 ? w().line1 : w().line2;
        line.set_marker(std::string("o"));
        w().sync_plot_state_from_artists();  // as every restyling handler does
    }
    // A drawn fit curve of a line.
    void fit(int n, Array x, Array y) {
        plot::LineRecord& line = n == 0 ? w().fitline : w().fitline2;
        line.set_data(std::move(x), std::move(y));
        line.set_linestyle("-");
        w().dsets[static_cast<std::size_t>(n)].fitted_flag = true;
        w().sync_plot_state_from_artists();
    }
    // The tags of the lines on an axes, in drawing order.
    std::vector<int> tags(plot::AxesId axes = plot::AxesId::main) {
        std::vector<int> out;
        for (const plot::LineRecord* l : canvas().lines(axes))
            out.push_back(l->tag());
        return out;
    }
    bool drawn(int tag, plot::AxesId axes = plot::AxesId::main) {
        for (int t : tags(axes))
            if (t == tag)
                return true;
        return false;
    }
};

}  // namespace pravix
