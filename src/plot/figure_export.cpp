#include "plot/figure_export.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include <QBuffer>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <poppler-qt6.h>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/pgf_device.hpp"

namespace pravix::plot {

std::optional<ExportFormat> export_format(std::string_view code) {
    std::string c(code);
    for (char& ch : c)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (c == "png")
        return ExportFormat::png;
    if (c == "jpg" || c == "jpeg")
        return ExportFormat::jpeg;
    if (c == "tif" || c == "tiff")
        return ExportFormat::tiff;
    if (c == "webp")
        return ExportFormat::webp;
    if (c == "raw" || c == "rgba")
        return ExportFormat::raw;
    if (c == "pdf")
        return ExportFormat::pdf;
    if (c == "svg")
        return ExportFormat::svg;
    if (c == "ps")
        return ExportFormat::ps;
    if (c == "eps")
        return ExportFormat::eps;
    if (c == "pgf")
        return ExportFormat::pgf;
    return std::nullopt;
}

namespace {

struct Size {
    double width_in;
    double height_in;
};

Size figure_inches(const GraphCanvas& c) {
    return {c.width() / c.dpi(), c.height() / c.dpi()};
}

void check_dpi(double dpi) {
    if (!(dpi > 0) || !std::isfinite(dpi) || dpi > 10000)
        throw ValueError("Invalid resolution: " + num::repr(dpi));
}

QRect content_box(const QImage& img, int pad) {
    const QRgb bg = qRgb(255, 255, 255);
    int l = img.width(), r = -1, t = img.height(), b = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if ((row[x] | 0xff000000u) != (bg | 0xff000000u)) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
        }
    }
    if (r < 0)
        return img.rect();
    return QRect(QPoint(l, t), QPoint(r, b)).adjusted(-pad, -pad, pad, pad) & img.rect();
}

void commit(QSaveFile& f, const QString& path) {
    if (!f.commit())
        throw OSError("Could not write " + path.toStdString() + ": " + f.errorString().toStdString());
}

void open_or_throw(QSaveFile& f, const QString& path) {
    if (!f.open(QIODevice::WriteOnly))
        throw OSError("Could not write " + path.toStdString() + ": " + f.errorString().toStdString());
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    open_or_throw(f, path);
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        throw OSError("Could not write " + path.toStdString() + ": " + f.errorString().toStdString());
    }
    commit(f, path);
}

}  // namespace

// A QCPPainter for any device: QCustomPlot draws through its own painter type.
class FigurePainter : public QCPPainter {
public:
    explicit FigurePainter(QPaintDevice* device) : QCPPainter(device) {
        setRenderHint(QPainter::Antialiasing, true);
        setRenderHint(QPainter::TextAntialiasing, true);
        setMode(QCPPainter::pmNoCaching);
    }
};

QImage render_image(GraphCanvas& canvas, double dpi, const ExportOptions& options) {
    check_dpi(dpi);
    const Size in = figure_inches(canvas);
    const double w = std::ceil(in.width_in * dpi - 1e-9), h = std::ceil(in.height_in * dpi - 1e-9);
    if (w < 1 || h < 1)
        throw ValueError("The figure has no size to export.");
    if (w * h * 4.0 > static_cast<double>(options.max_image_bytes) || w > 32767 || h > 32767)
        throw ValueError("The image of " + num::repr(static_cast<std::int64_t>(w)) + " x " +
                         num::repr(static_cast<std::int64_t>(h)) + " pixels is too large to export.");
    QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        throw ValueError("Not enough memory for an image of this size.");
    img.fill(Qt::white);
    {
        FigurePainter p(&img);
        const double s = dpi / canvas.dpi();
        p.scale(s, s);
        canvas.toPainter(&p, canvas.width(), canvas.height());
    }
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    if (options.tight) {
        QImage cropped = img.copy(content_box(img, static_cast<int>(std::lround(dpi / 72.0 * 7.2))));
        cropped.setDotsPerMeterX(dpm);
        cropped.setDotsPerMeterY(dpm);
        return cropped;
    }
    return img;
}

QByteArray render_pdf(GraphCanvas& canvas, double dpi) {
    check_dpi(dpi);
    const Size in = figure_inches(canvas);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Pravix"));
        writer.setResolution(static_cast<int>(std::lround(dpi)));
        writer.setPageSize(QPageSize(QSizeF(in.width_in * 72.0, in.height_in * 72.0), QPageSize::Point,
                                     QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        FigurePainter p(&writer);
        const double s = writer.resolution() / canvas.dpi();
        p.scale(s, s);
        canvas.toPainter(&p, canvas.width(), canvas.height());
    }
    return bytes;
}

void export_figure(GraphCanvas& canvas, const QString& path, ExportFormat format,
                   const ExportOptions& options) {
    check_dpi(options.dpi);
    const Size in = figure_inches(canvas);
    switch (format) {
        case ExportFormat::png:
        case ExportFormat::jpeg:
        case ExportFormat::tiff:
        case ExportFormat::webp: {
            const double w = std::ceil(in.width_in * options.dpi), h = std::ceil(in.height_in * options.dpi);
            if (format == ExportFormat::webp && (w > 16383 || h > 16383))
                throw ValueError("WebP images are at most 16383 pixels on a side; this one would be " +
                                 num::repr(static_cast<std::int64_t>(w)) + " x " +
                                 num::repr(static_cast<std::int64_t>(h)) + ".");
            if (format == ExportFormat::jpeg && (w > 65535 || h > 65535))
                throw ValueError("JPEG images are at most 65535 pixels on a side.");
            QImage img = render_image(canvas, options.dpi, options);
            const char* fmt = format == ExportFormat::png    ? "png"
                              : format == ExportFormat::jpeg ? "jpeg"
                              : format == ExportFormat::tiff ? "tiff"
                                                             : "webp";
            if (format == ExportFormat::jpeg)
                img = img.convertToFormat(QImage::Format_RGB32);
            QSaveFile f(path);
            open_or_throw(f, path);
            QImageWriter writer(&f, fmt);
            if (format == ExportFormat::jpeg || format == ExportFormat::webp)
                writer.setQuality(options.jpeg_quality);
            if (!writer.write(img)) {
                f.cancelWriting();
                throw OSError("Could not write " + path.toStdString() + ": " +
                              writer.errorString().toStdString());
            }
            commit(f, path);
            return;
        }
        case ExportFormat::raw: {
            const QImage img =
                render_image(canvas, options.dpi, options).convertToFormat(QImage::Format_RGBA8888);
            QByteArray bytes;
            bytes.reserve(static_cast<qsizetype>(img.width()) * img.height() * 4);
            for (int y = 0; y < img.height(); ++y)
                bytes.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
            write_bytes(path, bytes);
            return;
        }
        case ExportFormat::pdf:
            write_bytes(path, render_pdf(canvas, options.dpi));
            return;
        case ExportFormat::svg: {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            {
                QSvgGenerator svg;
                svg.setOutputDevice(&buffer);
                const QSizeF pt(in.width_in * 72.0, in.height_in * 72.0);
                svg.setSize(pt.toSize());
                svg.setViewBox(QRectF(QPointF(0, 0), pt));
                svg.setResolution(72);
                svg.setTitle(QStringLiteral("Pravix figure"));
                FigurePainter p(&svg);
                const double s = 72.0 / canvas.dpi();
                p.scale(s, s);
                canvas.toPainter(&p, canvas.width(), canvas.height());
            }
            write_bytes(path, bytes);
            return;
        }
        case ExportFormat::ps:
        case ExportFormat::eps: {
            const QByteArray pdf = render_pdf(canvas, options.dpi);
            std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
            if (!doc || doc->isLocked())
                throw OSError("Could not convert the figure to PostScript.");
            std::unique_ptr<Poppler::PSConverter> conv = doc->psConverter();
            QSaveFile f(path);
            open_or_throw(f, path);
            conv->setOutputDevice(&f);
            conv->setPageList({1});
            conv->setTitle(QStringLiteral("Pravix figure"));
            conv->setPaperWidth(static_cast<int>(std::lround(in.width_in * 72.0)));
            conv->setPaperHeight(static_cast<int>(std::lround(in.height_in * 72.0)));
            Poppler::PSConverter::PSOptions opts = Poppler::PSConverter::Printing;
            if (format == ExportFormat::eps)
                opts |= Poppler::PSConverter::PrintToEPS;
            conv->setPSOptions(opts);
            if (!conv->convert()) {
                f.cancelWriting();
                throw OSError("Could not convert the figure to PostScript.");
            }
            commit(f, path);
            return;
        }
        case ExportFormat::pgf: {
            PgfDevice dev(QSizeF(in.width_in * 72.0, in.height_in * 72.0));
            {
                FigurePainter p(&dev);
                const double s = 72.0 / canvas.dpi();
                p.scale(s, s);
                canvas.toPainter(&p, canvas.width(), canvas.height());
            }
            write_bytes(path, QByteArray::fromStdString(dev.text()));
            return;
        }
    }
}

}  // namespace pravix::plot
