#pragma once
// A style for a main window's tool bar: the panel behind the tools is drawn
// once into a picture and shown from it while its size, palette and state
// stay the same. The raster engine hands each translucent one-pixel line of
// the panel to its worker threads, which costs milliseconds on every paint.

#include <QImage>
#include <QPalette>
#include <QProxyStyle>

namespace pravix {

class ToolBarPanelStyle : public QProxyStyle {
public:
    // Takes ownership of `base`.
    explicit ToolBarPanelStyle(QStyle* base);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    struct Key {
        QSize pixels;
        qreal ratio = 1.0;
        QStyle::State state;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qint64 palette = 0;
        int area = 0, line_position = 0, position = 0, features = 0, line_width = 0, mid_line_width = 0;
        bool operator==(const Key&) const = default;
    };
    mutable Key key_;
    mutable QImage panel_;
};

}  // namespace pravix
