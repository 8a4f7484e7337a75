#pragma once
// Writes a canvas' figure to a file at a resolution: PNG, JPEG, TIFF and
// WebP with the dpi stored, raw RGBA8888 rows, PDF, SVG, PostScript and EPS
// (the PDF converted by Poppler) and PGF for LaTeX. Every file is encoded in
// memory and replaced atomically: a failed export leaves the old file as it
// was, and its error names the system's cause ("No space left on device").

#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

namespace pravix::plot {

class GraphCanvas;

enum class ExportFormat { png, jpeg, tiff, webp, raw, pdf, svg, ps, eps, pgf };

// "png", "jpg"/"jpeg", "tif"/"tiff", "webp", "raw"/"rgba", "pdf", "svg",
// "ps", "eps", "pgf" (any case); absent for anything else.
std::optional<ExportFormat> export_format(std::string_view code);

struct ExportOptions {
    double dpi = 600.0;
    // Crop to the drawn content (raster formats only).
    bool tight = false;
    int jpeg_quality = 95;
    // Largest raster image accepted, in bytes of RGBA.
    std::size_t max_image_bytes = std::size_t{1} << 31;
};

// Throws ValueError for a figure too large for memory or for the format,
// OSError when the file cannot be written. The same as write_figure of
// render_figure.
void export_figure(GraphCanvas& canvas, const QString& path, ExportFormat format,
                   const ExportOptions& options = {});

// A figure drawn for a file and not yet written: the image of a raster
// format, the bytes of the others (PostScript and EPS as the PDF they are
// converted from).
struct RenderedFigure {
    ExportFormat format = ExportFormat::png;
    QImage image;
    QByteArray bytes;
    QSizeF points;  // the page, for PostScript and EPS
    int jpeg_quality = 95;
};

// Draws the figure, on the canvas' thread. Throws ValueError as export_figure.
RenderedFigure render_figure(GraphCanvas& canvas, ExportFormat format, const ExportOptions& options = {});
// Encodes and writes a drawn figure; it touches no widget, so it may run on
// any thread. Throws OSError when the file cannot be written.
void write_figure(const RenderedFigure& figure, const QString& path);

// PNG of an image: 8-bit RGBA (straight alpha) with its dots per metre,
// the rows filtered on the pool and deflated in one zlib stream.
QByteArray encode_png(const QImage& image);

// The figure as an image at a resolution (white background).
QImage render_image(GraphCanvas& canvas, double dpi, const ExportOptions& options = {});
// The figure as PDF bytes (one page of the figure's size).
QByteArray render_pdf(GraphCanvas& canvas, double dpi);

}  // namespace pravix::plot
