/*
 * Checks both sizes, takes the tighter of the two side ratios and splits the space left over
 * evenly between opposite sides.
 */
#include "dialogs/print/print_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "core/text/errors.hpp"

namespace pravix {

PrintPagePlacement print_page_placement(QSizeF image, QSizeF printable) {
    // NaN fails the comparisons and infinity fails isfinite.
    const auto usable = [](QSizeF s) {
        return s.width() > 0 && s.height() > 0 && std::isfinite(s.width()) && std::isfinite(s.height());
    };
    if (!usable(image)) {
        throw ValueError("The graph image to print is empty.");
    }
    if (!usable(printable)) {
        throw ValueError("The printer's page has no printable area.");
    }
    PrintPagePlacement p;
    // An image of 1000 x 500 on an area of 2000 x 1500 has ratios 2 and 3, so scale is 1.8, tx 100
    // and ty 300.
    p.scale = 0.9 * std::min(printable.width() / image.width(), printable.height() / image.height());
    p.tx = (printable.width() - image.width() * p.scale) / 2;
    p.ty = (printable.height() - image.height() * p.scale) / 2;
    return p;
}

}  // namespace pravix
