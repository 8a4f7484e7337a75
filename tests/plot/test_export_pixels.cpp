// A 600 dpi export of a small, busy graph against the image the export made
// before its drawing was made parallel and its PNG writer replaced: dense
// markers (one colour, and face and edge in two), a dense line, error bars,
// a limit line, texts and a legend. Its PDF against that image, and the PNG
// writer's pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plot/figure_export.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/math_text.hpp"

namespace pravix::plot {
namespace {

const QString kFixture = QStringLiteral(PRAVIX_SOURCE_DIR "/tests/plot/data/export_600dpi.png");

// The fixture's labels are in DejaVu Sans and its italic: drawn in a
// substitute face they differ everywhere, so a missing face is named.
::testing::AssertionResult fixture_fonts_installed() {
    const std::vector<FontFace> missing = missing_font_faces();
    if (missing.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "fonts missing, install:";
    for (const FontFace& f : missing)
        failure << " " << f.package << " (" << f.name << ")";
    return failure;
}

struct BusyFigure {
    GraphCanvas canvas{80.0};
    LineRecord dots, rings, curve, limit;
    BusyFigure() {
        canvas.resize(160, 120);
        Array x(4000), y(4000), cx(5000), cy(5000), rx(60), ry(60);
        std::uint64_t s = 7;
        for (std::size_t i = 0; i < x.size(); ++i) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(s >> 11) * 0x1.0p-53 - 0.5;
            x[i] = 10.0 * static_cast<double>(i) / static_cast<double>(x.size());
            y[i] = std::sin(x[i]) + 0.8 * u;
        }
        for (std::size_t i = 0; i < cx.size(); ++i) {
            cx[i] = 10.0 * static_cast<double>(i) / static_cast<double>(cx.size() - 1);
            cy[i] = std::sin(cx[i]) + 0.05 * std::sin(40.0 * cx[i]);
        }
        for (std::size_t i = 0; i < rx.size(); ++i) {
            rx[i] = 0.15 * static_cast<double>(i) + 0.3;
            ry[i] = -1.0 + 0.4 * std::cos(0.7 * rx[i]);
        }
        dots.set_data(x, y);
        dots.set_linestyle("None");
        dots.set_marker(std::string("."));
        dots.set_markersize(5);
        dots.set_color("b");
        dots.set_label("$Data$");
        rings.set_data(rx, ry);
        rings.set_linestyle("None");
        rings.set_marker(std::string("o"));
        rings.set_markersize(6);
        rings.set_color("r");
        rings.set_markerfacecolor("y");
        rings.set_markeredgecolor("g");
        rings.set_label("Rings");
        curve.set_data(cx, cy);
        curve.set_linestyle("-");
        curve.set_linewidth(1.5);
        curve.set_color("k");
        curve.set_label("$Fit$");
        limit.set_vertical(7.5);
        limit.set_linestyle(":");
        limit.set_color("b");
        limit.set_label("Fit limits");
        canvas.add_line(dots);
        canvas.add_line(rings);
        canvas.add_line(curve);
        canvas.add_line(limit);
        ErrorBarRecord bars;
        bars.x = share(Array{2.0, 4.0, 6.0});
        bars.y = share(Array{1.2, -0.9, 0.0});
        bars.yerr = share(Array{0.3});
        bars.color = "m";
        canvas.add_errorbars(bars);
        canvas.set_title("$Title\\ \\alpha$", 9);
        canvas.set_xlabel("$x$", 8);
        canvas.set_ylabel("$y$", 8);
        canvas.set_tick_font_size(6);
        canvas.set_xlim(0, 10);
        canvas.set_ylim(-1.8, 1.8);
        canvas.make_legend(canvas.lines(), {"$Data$", "Rings", "$Fit$", "Fit limits"}, 6);
        canvas.draw();
    }
};

TEST(FigureExportPixels, MatchTheEarlierExport) {
    ASSERT_TRUE(fixture_fonts_installed());
    BusyFigure fig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fig.png"));
    export_figure(fig.canvas, path, ExportFormat::png, {.dpi = 600});
    const QImage before(kFixture);
    const QImage now(path);
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(now.isNull());
    EXPECT_EQ(now.size(), QSize(1200, 900));
    EXPECT_EQ(now.size(), before.size());
    EXPECT_EQ(now.dotsPerMeterX(), before.dotsPerMeterX());
    EXPECT_EQ(now.dotsPerMeterY(), before.dotsPerMeterY());
    EXPECT_EQ(now.hasAlphaChannel(), before.hasAlphaChannel());
    ASSERT_EQ(now.size(), before.size());
    const QImage a = before.convertToFormat(QImage::Format_ARGB32);
    const QImage b = now.convertToFormat(QImage::Format_ARGB32);
    // Anti-aliasing noise: small differences along edges; a moved, missing
    // or recoloured item differs by much over many pixels.
    double sum = 0;
    long far = 0;
    for (int yy = 0; yy < a.height(); ++yy) {
        const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(yy));
        const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(yy));
        for (int xx = 0; xx < a.width(); ++xx) {
            const int d[4] = {
                std::abs(qRed(ra[xx]) - qRed(rb[xx])), std::abs(qGreen(ra[xx]) - qGreen(rb[xx])),
                std::abs(qBlue(ra[xx]) - qBlue(rb[xx])), std::abs(qAlpha(ra[xx]) - qAlpha(rb[xx]))};
            sum += d[0] + d[1] + d[2] + d[3];
            if (std::max({d[0], d[1], d[2], d[3]}) > 40)
                ++far;
        }
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    EXPECT_LT(sum / (4 * pixels), 0.5);
    EXPECT_LT(static_cast<double>(far) / pixels, 0.005);
}

TEST(FigureExportPixels, PngKeepsEveryPixelAndTheResolution) {
    // Straight and premultiplied sources, translucent pixels included, at a
    // size whose rows fall across the writer's groups of rows.
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        SCOPED_TRACE(static_cast<int>(format));
        QImage straight(37, 131, QImage::Format_ARGB32);
        for (int yy = 0; yy < straight.height(); ++yy)
            for (int xx = 0; xx < straight.width(); ++xx) {
                const int alpha[] = {0, 1, 128, 255, 255, 200};
                straight.setPixel(
                    xx, yy, qRgba((xx * 7) & 255, (yy * 3) & 255, (xx * yy) & 255, alpha[(xx + yy) % 6]));
            }
        straight.setDotsPerMeterX(23622);
        straight.setDotsPerMeterY(11811);
        const QImage source = straight.convertToFormat(format);
        const QImage back = QImage::fromData(encode_png(source), "png");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.dotsPerMeterX(), 23622);
        EXPECT_EQ(back.dotsPerMeterY(), 11811);
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), source.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(FigureExportPixels, PdfDrawsThePlotAreaAsThePngDoes) {
    // Rendered at 600 dpi, the PDF's plot area (markers as paths and as
    // round dots, the line, bars) against the PNG's: the renderers' edges
    // differ, nothing else.
    ASSERT_TRUE(fixture_fonts_installed());
    BusyFigure fig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fig.pdf"));
    export_figure(fig.canvas, path, ExportFormat::pdf, {.dpi = 600});
    const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    ASSERT_TRUE(doc);
    doc->setRenderHint(Poppler::Document::Antialiasing);
    const QImage pdf = doc->page(0)->renderToImage(600, 600).convertToFormat(QImage::Format_ARGB32);
    const QImage png = QImage(kFixture).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pdf.size(), png.size());
    const QRect area(280, 230, 790, 400);  // inside the frame, in pixels
    double sum = 0;
    long far = 0;
    for (int yy = area.top(); yy <= area.bottom(); ++yy)
        for (int xx = area.left(); xx <= area.right(); ++xx) {
            const QRgb p = pdf.pixel(xx, yy), q = png.pixel(xx, yy);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            sum += d;
            far += d > 40 ? 1 : 0;
        }
    const double pixels = static_cast<double>(area.width()) * area.height();
    EXPECT_LT(sum / pixels, 5.0);
    EXPECT_LT(static_cast<double>(far) / pixels, 0.04);
}

}  // namespace
}  // namespace pravix::plot
