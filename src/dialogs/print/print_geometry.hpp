#pragma once
// Where the printed picture lies on the page: scaled to 0.9 of the page's
// printable area (aspect kept) and centred in it. The painter's origin is
// the printable area's top-left corner.

#include <QSizeF>

namespace pravix {

struct PrintPagePlacement {
    double scale = 1.0;
    double tx = 0.0;  // offset of the picture's top-left corner, device pixels
    double ty = 0.0;
};

// Throws ValueError for an empty image or an empty printable area.
PrintPagePlacement print_page_placement(QSizeF image, QSizeF printable);

}  // namespace pravix
