#pragma once
// A paint device whose engine writes PGF picture commands for LaTeX. One
// device unit is one PostScript point; texts go through as TeX source, so
// math text between "$" signs is set by LaTeX.

#include <memory>
#include <string>

#include <QPaintDevice>
#include <QSizeF>

namespace pravix::plot {

class PgfEngine;

class PgfDevice : public QPaintDevice {
public:
    // A picture of the given size in points.
    explicit PgfDevice(QSizeF size_pt);
    ~PgfDevice() override;

    QPaintEngine* paintEngine() const override;
    // The picture written so far (complete after the painter has ended).
    const std::string& text() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF size_;
    std::unique_ptr<PgfEngine> engine_;
};

// A text made safe for TeX outside math: special characters escaped,
// "$...$" parts kept as they are.
std::string tex_text(const std::string& text);

}  // namespace pravix::plot
