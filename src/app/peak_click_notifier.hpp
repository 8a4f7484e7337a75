#pragma once
// Tells the main window that a peak position was picked on the graph; the
// receiver reads the position from the window's state.

#include <QObject>

namespace pravix {

class GaussWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void gaussClick();
};

}  // namespace pravix
