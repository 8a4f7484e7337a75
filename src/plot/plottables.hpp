#pragma once
// QCustomPlot objects that draw the records: a series (line and markers),
// error bars and histogram bars. Lines are decimated per device pixel column
// (first, min, max and last of each column, so every visible extreme stays),
// markers are stamped from a cached pixmap once per device pixel, and error
// bars that fall on the same pixels are merged. Vector devices (PDF, SVG,
// PGF) get every point as a path.

#include <memory>

#include "plot/line_record.hpp"
#include "plot/qcp.hpp"

namespace pravix::plot {

class SeriesPlottable : public QCPAbstractPlottable {
    Q_OBJECT
public:
    SeriesPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const LineRecord& record, double dpi);

    const LineRecord& record() const { return record_; }
    // Replaces the drawn record (a crosshair that moves, say); redraw after.
    void set_record(const LineRecord& record);
    double dpi() const { return dpi_; }
    // True when x is sorted ascending (NaN-free); cached per data array.
    bool sorted() const { return sorted_; }

    double selectTest(const QPointF& pos, bool only_selectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth,
                           const QCPRange& in_key_range = QCPRange()) const override;

    // The polyline drawn for the current axes, in logical pixels, with the
    // decimation applied at `device_scale` device pixels per logical pixel.
    QVector<QPointF> screen_line(double device_scale = 1.0) const;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    void refresh();
    void draw_straight(QCPPainter* painter) const;
    // Dense solid lines on raster devices: one filled outline; false when
    // the line is not dense enough for it.
    bool draw_envelope(QCPPainter* painter, double scale) const;
    void draw_markers(QCPPainter* painter, double device_scale, bool vector) const;

    LineRecord record_;
    double dpi_;
    bool sorted_ = false;
    double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0;
    bool has_finite_ = false;
    bool all_y_finite_ = false;
};

class ErrorBarPlottable : public QCPAbstractPlottable {
    Q_OBJECT
public:
    ErrorBarPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const ErrorBarRecord& record, double dpi);
    const ErrorBarRecord& record() const { return record_; }

    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth,
                           const QCPRange& in_key_range = QCPRange()) const override;

    // Number of bar segments drawn at the last raster draw (after merging).
    int drawn_segments() const { return drawn_segments_; }

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

private:
    ErrorBarRecord record_;
    double dpi_;
    mutable int drawn_segments_ = 0;
};

class BarsPlottable : public QCPAbstractPlottable {
    Q_OBJECT
public:
    BarsPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const BarRecord& record, double dpi);
    const BarRecord& record() const { return record_; }

    double selectTest(const QPointF&, bool, QVariant* = nullptr) const override { return -1; }
    QCPRange getKeyRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth,
                           const QCPRange& in_key_range = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    BarRecord record_;
    double dpi_;
};

QColor to_qcolor(const Rgba& c);
// The pen of a line record at a resolution.
QPen line_pen(const LineRecord& line, double dpi);
// The legend icon of a line: its line across the box, its marker in the middle.
void draw_line_icon(QPainter& painter, const LineRecord& line, const QRectF& rect, double dpi);

}  // namespace pravix::plot
