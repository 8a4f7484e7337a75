/*
 * Draws a canvas' figure for a file and, as a separate step, encodes and stores it. render_figure
 * works on the canvas and fills a RenderedFigure with an image or with finished bytes;
 * write_figure works from that record alone and passes the final bytes to write_bytes. The canvas'
 * pixel size over its own dpi gives the figure in inches, and every drawing path scales a
 * FigurePainter from canvas pixels to the units of its device. PostScript and EPS travel between
 * the steps as PDF.
 */
#include "plot/figure_export.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <libdeflate.h>
#include <poppler-qt6.h>

#include "core/numerics/parallel_chunks.hpp"
#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/pgf_device.hpp"
#include "project/atomic_file.hpp"
#include "project/project_error.hpp"

namespace pravix::plot {

std::optional<ExportFormat> export_format(std::string_view code) {
    std::string c(code);
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char.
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
    // Written as !(dpi > 0) so that NaN, which fails every ordered comparison, is refused too;
    // 10000 itself is accepted.
    if (!(dpi > 0) || !std::isfinite(dpi) || dpi > 10000)
        throw ValueError("Invalid resolution: " + num::repr(dpi));
}

// Finds the smallest rectangle holding the pixels that are not white, widened by `pad` and cut to
// the image. Rows are read as QRgb, so the image must have a 32-bit format; alpha is masked out
// and only colour counts.
QRect content_box(const QImage& img, int pad) {
    const QRgb bg = qRgb(255, 255, 255) | 0xff000000u;
    // Groups of rows on the pool, their boxes joined after.
    constexpr int kRows = 64;
    // Rounded up: 130 rows make (130 + 63) / 64 = 3 groups, the last of 2 rows.
    const int groups = (img.height() + kRows - 1) / kRows;
    std::vector<std::array<int, 4>> boxes(static_cast<std::size_t>(std::max(groups, 0)));
    numerics::parallel_chunks(boxes.size(), [&](std::size_t g) {
        // The box starts inside out, so a group with no content leaves the minima and maxima of
        // the join as they are.
        int l = img.width(), r = -1, t = img.height(), b = -1;
        const int y0 = static_cast<int>(g) * kRows, y1 = std::min(img.height(), y0 + kRows);
        for (int y = y0; y < y1; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                if ((row[x] | 0xff000000u) != bg) {
                    l = std::min(l, x);
                    r = std::max(r, x);
                    t = std::min(t, y);
                    b = std::max(b, y);
                }
            }
        }
        // Each task writes its own element, so the groups need no lock.
        boxes[g] = {l, r, t, b};
    });
    int l = img.width(), r = -1, t = img.height(), b = -1;
    for (const auto& box : boxes) {
        l = std::min(l, box[0]);
        r = std::max(r, box[1]);
        t = std::min(t, box[2]);
        b = std::max(b, box[3]);
    }
    // r stays -1 when the image is white throughout; the whole image is then kept instead of an
    // empty crop.
    if (r < 0)
        return img.rect();
    // QRect counts both corner pixels in, so l = 10 and r = 19 is 10 wide. The cut to the image
    // matters because QImage::copy fills what lies outside with transparent pixels.
    return QRect(QPoint(l, t), QPoint(r, b)).adjusted(-pad, -pad, pad, pad) & img.rect();
}

// Replaces the file (through a symbolic link, its target) with `bytes` by the
// atomic writer: a failure leaves the old file and no temporary one, and its
// message names the cause as the system words it.
void write_bytes(const QString& path, const QByteArray& bytes) {
    try {
        project::atomic_write(std::filesystem::path(path.toStdU16String()),
                              std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const project::ProjectError& e) {
        throw OSError(e.what());
    }
}

}  // namespace

// A QCPPainter for any device: QCustomPlot draws through its own painter type.
class FigurePainter : public QCPPainter {
public:
    explicit FigurePainter(QPaintDevice* device) : QCPPainter(device) {
        setRenderHint(QPainter::Antialiasing, true);
        setRenderHint(QPainter::TextAntialiasing, true);
        // The canvas' label caching (phCacheLabels) would otherwise put tick labels in as pixmaps;
        // without it they are drawn as text at the device's resolution.
        setMode(QCPPainter::pmNoCaching);
    }
};

QImage render_image(GraphCanvas& canvas, double dpi, const ExportOptions& options) {
    check_dpi(dpi);
    const Size in = figure_inches(canvas);
    // The 1e-9 keeps rounding noise from adding a pixel: 3840.0000000001 gives 3840, while 3840.2
    // gives 3841.
    const double w = std::ceil(in.width_in * dpi - 1e-9), h = std::ceil(in.height_in * dpi - 1e-9);
    if (w < 1 || h < 1)
        throw ValueError("The figure has no size to export.");
    // Computed in doubles, where the product cannot overflow. At the default limit of 2^31 bytes a
    // square of 23170 pixels passes and one of 23171 does not; the side limit also stops long thin
    // images that need little memory.
    if (w * h * 4.0 > static_cast<double>(options.max_image_bytes) || w > 32767 || h > 32767)
        throw ValueError("The image of " + num::repr(static_cast<std::int64_t>(w)) + " x " +
                         num::repr(static_cast<std::int64_t>(h)) + " pixels is too large to export.");
    QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        throw ValueError("Not enough memory for an image of this size.");
    // A new QImage holds arbitrary memory, and content_box compares against white.
    img.fill(Qt::white);
    {
        FigurePainter p(&img);
        // From 100 dpi to 600 dpi the factor is 6, so fonts and line widths grow with the figure.
        const double s = dpi / canvas.dpi();
        p.scale(s, s);
        canvas.toPainter(&p, canvas.width(), canvas.height());
    }
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    if (options.tight) {
        // The border is 7.2 points, a tenth of an inch: 60 pixels at 600 dpi.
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
        // The painter is declared after the writer and so ends first, which completes the PDF;
        // both are gone before `bytes` is returned.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Pravix"));
        writer.setResolution(static_cast<int>(std::lround(dpi)));
        // ExactMatch keeps the figure's own size where QPageSize could settle on a standard size
        // close to it.
        writer.setPageSize(QPageSize(QSizeF(in.width_in * 72.0, in.height_in * 72.0), QPageSize::Point,
                                     QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        FigurePainter p(&writer);
        // Taken from the writer's rounded resolution, not from `dpi`: at 299.6 the writer works at
        // 300, and the drawing still fills the page.
        const double s = writer.resolution() / canvas.dpi();
        p.scale(s, s);
        canvas.toPainter(&p, canvas.width(), canvas.height());
    }
    return bytes;
}

namespace {

// Appends `v` with its high byte first, as PNG stores integers: 13 becomes 0, 0, 0, 13.
void put32(QByteArray& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, so `at` is taken between the two.
void put_chunk(QByteArray& out, const char* type, const uchar* data, std::size_t size) {
    put32(out, static_cast<std::uint32_t>(size));
    const qsizetype at = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    put32(out, libdeflate_crc32(0, out.constData() + at, static_cast<std::size_t>(out.size() - at)));
}

// One image row as RGBA bytes with straight alpha. A premultiplied row with
// translucent pixels is converted as QImage converts it.
void rgba_row(const QImage& img, int y, uchar* out) {
    const int w = img.width();
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    // Declared outside the branch because `row` may point into it until the end of the loop.
    QImage straight;
    // Opaque premultiplied pixels equal straight ones, so only a row with some translucent pixel
    // pays for the conversion.
    if (img.format() == QImage::Format_ARGB32_Premultiplied &&
        std::any_of(row, row + w, [](QRgb v) { return qAlpha(v) != 255; })) {
        straight = QImage(img.constScanLine(y), w, 1, img.bytesPerLine(), QImage::Format_ARGB32_Premultiplied)
                       .convertToFormat(QImage::Format_ARGB32);
        row = reinterpret_cast<const QRgb*>(straight.constScanLine(0));
    }
    for (int x = 0; x < w; ++x) {
        // QRgb is a number, not a byte sequence; taking the channels by value gives RGBA order
        // whatever the byte order of the machine.
        const QRgb v = row[x];
        out[4 * x] = static_cast<uchar>(qRed(v));
        out[4 * x + 1] = static_cast<uchar>(qGreen(v));
        out[4 * x + 2] = static_cast<uchar>(qBlue(v));
        out[4 * x + 3] = static_cast<uchar>(qAlpha(v));
    }
}

// The bytes of a row under one filter type (0 None, 1 Sub, 2 Up) and the
// sum of their sizes as signed values.
template <int Type>
std::uint64_t filter_as(const uchar* cur, const uchar* prev, std::size_t n, uchar* t) {
    constexpr std::size_t bpp = 4;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Four bytes back is the same channel of the pixel to the left; the first pixel has no
        // left neighbour and uses 0.
        const int a = i >= bpp ? cur[i - bpp] : 0;
        const int b = prev[i];
        int pred = 0;
        if constexpr (Type == 1)
            pred = a;
        else if constexpr (Type == 2)
            pred = b;
        // The difference wraps at 256: 3 - 5 is stored as 254 and counts as 2 in the sum.
        const auto v = static_cast<uchar>(cur[i] - pred);
        t[i] = v;
        sum += static_cast<std::uint64_t>(v < 128 ? v : 256 - v);
    }
    return sum;
}

// Filters one row with the type whose bytes sum smallest as signed values
// (the usual choice of PNG writers), its type byte first. Of the five
// types only None, Sub and Up are tried: on graphs Average and Paeth make
// the file no smaller. `prev` is zeros for the first row.
void filter_row(const uchar* cur, const uchar* prev, std::size_t n, uchar* out, std::vector<uchar>& trial) {
    trial.resize(3 * n);
    uchar* t = trial.data();
    const std::uint64_t sums[3] = {filter_as<0>(cur, prev, n, t), filter_as<1>(cur, prev, n, t + n),
                                   filter_as<2>(cur, prev, n, t + 2 * n)};
    // The index is the PNG filter type itself, and of equal sums the first wins, so None comes
    // before Sub and Up.
    const int best = static_cast<int>(std::min_element(sums, sums + 3) - sums);
    out[0] = static_cast<uchar>(best);
    std::copy_n(t + static_cast<std::size_t>(best) * n, n, out + 1);
}

}  // namespace

QByteArray encode_png(const QImage& source) {
    QImage img = source;
    if (img.format() != QImage::Format_ARGB32_Premultiplied && img.format() != QImage::Format_ARGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    const auto w = static_cast<std::size_t>(img.width());
    const auto h = static_cast<std::size_t>(img.height());
    if (w == 0 || h == 0)
        throw ValueError("The figure has no size to export.");
    // Each row has a filter type byte in front: 100 pixels take 401 bytes.
    const std::size_t stride = 4 * w + 1;
    std::unique_ptr<uchar[]> filtered(new uchar[stride * h]);
    // Rows in groups on the pool; each group converts the row above it again.
    constexpr std::size_t kRows = 64;
    numerics::parallel_chunks((h + kRows - 1) / kRows, [&](std::size_t g) {
        std::vector<uchar> prev(4 * w, 0), cur(4 * w), trial;
        const std::size_t y0 = g * kRows, y1 = std::min(h, y0 + kRows);
        // Up works on the unfiltered row above, so a group needs that row even though another
        // group writes its filtered form.
        if (y0 > 0)
            rgba_row(img, static_cast<int>(y0 - 1), prev.data());
        for (std::size_t y = y0; y < y1; ++y) {
            rgba_row(img, static_cast<int>(y), cur.data());
            filter_row(cur.data(), prev.data(), 4 * w, filtered.get() + y * stride, trial);
            std::swap(prev, cur);
        }
    });
    // Level 4: as small as the default level of other writers, and faster.
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> z(libdeflate_alloc_compressor(4),
                                                                               libdeflate_free_compressor);
    if (!z)
        throw ValueError("Not enough memory to compress the image.");
    // The bound covers the worst case for this input size; a result of 0 is how libdeflate reports
    // output that did not fit.
    const std::size_t bound = libdeflate_zlib_compress_bound(z.get(), stride * h);
    std::unique_ptr<uchar[]> packed(new uchar[bound]);
    const std::size_t size =
        libdeflate_zlib_compress(z.get(), filtered.get(), stride * h, packed.get(), bound);
    // The raw rows are freed before the file is built, which lowers the peak memory.
    filtered.reset();
    if (size == 0)
        throw ValueError("The image could not be compressed.");
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size + 128 + size / 1000));
    out.append("\x89PNG\r\n\x1a\n", 8);
    // Width and height go in big-endian; bytes 10 to 12 stay zero, meaning deflate, the standard
    // filters and no interlacing.
    uchar ihdr[13] = {};
    for (int k = 0; k < 4; ++k) {
        ihdr[k] = static_cast<uchar>(w >> (24 - 8 * k));
        ihdr[4 + k] = static_cast<uchar>(h >> (24 - 8 * k));
    }
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 6;  // RGBA
    put_chunk(out, "IHDR", ihdr, sizeof ihdr);
    // pHYs has to come before the first IDAT; an image without a resolution gets none.
    if (img.dotsPerMeterX() > 0 && img.dotsPerMeterY() > 0) {
        uchar phys[9] = {};
        const auto x = static_cast<std::uint32_t>(img.dotsPerMeterX());
        const auto y = static_cast<std::uint32_t>(img.dotsPerMeterY());
        for (int k = 0; k < 4; ++k) {
            phys[k] = static_cast<uchar>(x >> (24 - 8 * k));
            phys[4 + k] = static_cast<uchar>(y >> (24 - 8 * k));
        }
        phys[8] = 1;  // per metre
        put_chunk(out, "pHYs", phys, sizeof phys);
    }
    // Readers join the IDAT chunks into one zlib stream, so it may be cut at any byte: 2.5 MiB
    // make three chunks.
    constexpr std::size_t kIdat = std::size_t{1} << 20;
    for (std::size_t at = 0; at < size; at += kIdat)
        put_chunk(out, "IDAT", packed.get() + at, std::min(kIdat, size - at));
    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

RenderedFigure render_figure(GraphCanvas& canvas, ExportFormat format, const ExportOptions& options) {
    check_dpi(options.dpi);
    const Size in = figure_inches(canvas);
    RenderedFigure out;
    out.format = format;
    out.jpeg_quality = options.jpeg_quality;
    // Sets the drawing area of SVG and PGF here and the paper of PostScript and EPS in
    // write_figure.
    out.points = QSizeF(in.width_in * 72.0, in.height_in * 72.0);
    switch (format) {
        case ExportFormat::png:
        case ExportFormat::jpeg:
        case ExportFormat::tiff:
        case ExportFormat::webp:
        case ExportFormat::raw: {
            const double w = std::ceil(in.width_in * options.dpi), h = std::ceil(in.height_in * options.dpi);
            // The format's own limit is tested before anything is drawn, so the message can name
            // it.
            if (format == ExportFormat::webp && (w > 16383 || h > 16383))
                throw ValueError("WebP images are at most 16383 pixels on a side; this one would be " +
                                 num::repr(static_cast<std::int64_t>(w)) + " x " +
                                 num::repr(static_cast<std::int64_t>(h)) + ".");
            if (format == ExportFormat::jpeg && (w > 65535 || h > 65535))
                throw ValueError("JPEG images are at most 65535 pixels on a side.");
            out.image = render_image(canvas, options.dpi, options);
            return out;
        }
        case ExportFormat::pdf:
        case ExportFormat::ps:
        case ExportFormat::eps:
            // PostScript and EPS stay PDF here; converting needs no canvas and is left to
            // write_figure, which may run on another thread.
            out.bytes = render_pdf(canvas, options.dpi);
            return out;
        case ExportFormat::svg: {
            QBuffer buffer(&out.bytes);
            buffer.open(QIODevice::WriteOnly);
            QSvgGenerator svg;
            svg.setOutputDevice(&buffer);
            svg.setSize(out.points.toSize());
            svg.setViewBox(QRectF(QPointF(0, 0), out.points));
            svg.setResolution(72);
            svg.setTitle(QStringLiteral("Pravix figure"));
            FigurePainter p(&svg);
            const double s = 72.0 / canvas.dpi();
            p.scale(s, s);
            canvas.toPainter(&p, canvas.width(), canvas.height());
            return out;
        }
        case ExportFormat::pgf: {
            PgfDevice dev(out.points);
            {
                FigurePainter p(&dev);
                const double s = 72.0 / canvas.dpi();
                p.scale(s, s);
                canvas.toPainter(&p, canvas.width(), canvas.height());
            }
            out.bytes = QByteArray::fromStdString(dev.text());
            return out;
        }
    }
    return out;
}

void write_figure(const RenderedFigure& figure, const QString& path) {
    switch (figure.format) {
        case ExportFormat::png:
            write_bytes(path, encode_png(figure.image));
            return;
        case ExportFormat::jpeg:
        case ExportFormat::tiff:
        case ExportFormat::webp: {
            const char* fmt = figure.format == ExportFormat::jpeg   ? "jpeg"
                              : figure.format == ExportFormat::tiff ? "tiff"
                                                                    : "webp";
            // JPEG has no alpha channel, so the pixels go in as plain RGB.
            const QImage img = figure.format == ExportFormat::jpeg
                                   ? figure.image.convertToFormat(QImage::Format_RGB32)
                                   : figure.image;
            // Encoded in memory: the TIFF writer seeks back in its output.
            QBuffer encoded;
            encoded.open(QIODevice::WriteOnly);
            QImageWriter writer(&encoded, fmt);
            if (figure.format == ExportFormat::jpeg || figure.format == ExportFormat::webp)
                writer.setQuality(figure.jpeg_quality);
            if (!writer.write(img))
                throw OSError("Could not write " + path.toStdString() + ": " +
                              writer.errorString().toStdString());
            write_bytes(path, encoded.data());
            return;
        }
        case ExportFormat::raw: {
            // RGBA8888 fixes the order of bytes in memory on any machine and has straight alpha,
            // unlike the premultiplied image it comes from.
            const QImage img = figure.image.convertToFormat(QImage::Format_RGBA8888);
            QByteArray bytes;
            bytes.reserve(static_cast<qsizetype>(img.width()) * img.height() * 4);
            for (int y = 0; y < img.height(); ++y)
                bytes.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
            write_bytes(path, bytes);
            return;
        }
        case ExportFormat::pdf:
        case ExportFormat::svg:
        case ExportFormat::pgf:
            write_bytes(path, figure.bytes);
            return;
        case ExportFormat::ps:
        case ExportFormat::eps: {
            // The PDF from render_pdf has one page, hence the page list {1} below.
            std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(figure.bytes);
            if (!doc || doc->isLocked())
                throw OSError("Could not convert the figure to PostScript.");
            std::unique_ptr<Poppler::PSConverter> conv = doc->psConverter();
            QBuffer converted;
            converted.open(QIODevice::WriteOnly);
            conv->setOutputDevice(&converted);
            conv->setPageList({1});
            conv->setTitle(QStringLiteral("Pravix figure"));
            conv->setPaperWidth(static_cast<int>(std::lround(figure.points.width())));
            conv->setPaperHeight(static_cast<int>(std::lround(figure.points.height())));
            Poppler::PSConverter::PSOptions opts = Poppler::PSConverter::Printing;
            if (figure.format == ExportFormat::eps)
                opts |= Poppler::PSConverter::PrintToEPS;
            conv->setPSOptions(opts);
            if (!conv->convert())
                throw OSError("Could not convert the figure to PostScript.");
            write_bytes(path, converted.data());
            return;
        }
    }
}

void export_figure(GraphCanvas& canvas, const QString& path, ExportFormat format,
                   const ExportOptions& options) {
    write_figure(render_figure(canvas, format, options), path);
}

}  // namespace pravix::plot
