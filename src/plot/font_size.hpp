#pragma once
// The one rule that turns a base font size and a ratio into a whole point
// size, shared by the graph, its print copy and the settings window.

namespace pravix::plot {

// The whole part of base * ratio, lifted by 1e-9 first so that a ratio
// handed back as size / base gives that size again (13 * (15 / 13) is 15,
// not 14). Non-finite products give 0; huge ones stop at 100000.
int font_points(double base, double ratio);

}  // namespace pravix::plot
