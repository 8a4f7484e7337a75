/*
 * Draws a tool bar's panel through the base style into an image and paints that image until
 * something in the key changes. Other controls go straight to the base style. Only one panel is
 * kept, so bars with different keys sharing this style would redraw it in turn.
 */
#include "app/toolbar_style.hpp"

#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionToolBar>

#include <cmath>

namespace pravix {

ToolBarPanelStyle::ToolBarPanelStyle(QStyle* base) : QProxyStyle(base) {}

void ToolBarPanelStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionToolBar*>(option);
    if (element != CE_ToolBar || bar == nullptr || painter == nullptr || painter->device() == nullptr ||
        option->rect.isEmpty()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    // Rounded up so that no edge is cut off: 201 units at ratio 1.5 need 302 pixels. The bar's
    // position is not in the key, so a moved bar reuses its picture.
    const Key key{.pixels = QSize(static_cast<int>(std::ceil(option->rect.width() * ratio)),
                                  static_cast<int>(std::ceil(option->rect.height() * ratio))),
                  .ratio = ratio,
                  .state = option->state,
                  .direction = option->direction,
                  .palette = option->palette.cacheKey(),
                  .area = static_cast<int>(bar->toolBarArea),
                  .line_position = static_cast<int>(bar->positionOfLine),
                  .position = static_cast<int>(bar->positionWithinLine),
                  .features = static_cast<int>(bar->features),
                  .line_width = bar->lineWidth,
                  .mid_line_width = bar->midLineWidth};
    if (panel_.isNull() || !(key == key_)) {
        QImage panel(key.pixels, QImage::Format_ARGB32_Premultiplied);
        panel.setDevicePixelRatio(ratio);
        panel.fill(Qt::transparent);
        // The image has its own origin, so the panel is drawn from a copy of the option moved to
        // (0, 0).
        QStyleOptionToolBar at_origin(*bar);
        at_origin.rect.moveTopLeft(QPoint(0, 0));
        QPainter p(&panel);
        QProxyStyle::drawControl(element, &at_origin, &p, widget);
        // The painter must let go of the image before it is moved away.
        p.end();
        panel_ = std::move(panel);
        key_ = key;
    }
    painter->drawImage(option->rect.topLeft(), panel_);
}

}  // namespace pravix
