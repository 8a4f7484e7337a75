#pragma once
// What the graph-style dialog and the main window hand each other.

#include "dialogs/graphstyle/figure_style.hpp"
