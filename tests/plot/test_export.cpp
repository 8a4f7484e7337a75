#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include "core/text/errors.hpp"
#include "plot/figure_export.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/pgf_device.hpp"

namespace pravix::plot {
namespace {

// 200 x 150 pixels at 80 dpi: 2.5 x 1.875 inches.
struct Figure {
    GraphCanvas canvas{80.0};
    LineRecord data{{0, 1, 2, 3}, {1, 3, 2, 4}};
    Figure() {
        canvas.resize(200, 150);
        data.set_label("$Data$");
        data.set_marker(std::string("o"));
        data.set_color("b");
        canvas.add_line(data);
        canvas.set_xlabel("$X$", 10);
        canvas.set_xlim(0, 3);
        canvas.set_ylim(0, 5);
        canvas.make_legend(canvas.lines(), {"$Data$"}, 8);
        canvas.draw();
    }
};

QByteArray read_all(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

TEST(FigureExport, RasterFormatsKeepSizeAndDpi) {
    Figure fig;
    QTemporaryDir dir;
    const std::pair<ExportFormat, const char*> cases[] = {
        {ExportFormat::png, "png"}, {ExportFormat::jpeg, "jpg"}, {ExportFormat::tiff, "tiff"}};
    for (const auto& [fmt, ext] : cases) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QStringLiteral("fig.") + QLatin1String(ext));
        export_figure(fig.canvas, path, fmt, {.dpi = 160});
        const QImage img(path);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(400, 300));
        EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 160, 0.5);
    }
    const QString webp = dir.filePath(QStringLiteral("fig.webp"));
    export_figure(fig.canvas, webp, ExportFormat::webp, {.dpi = 160});
    EXPECT_EQ(QImage(webp).size(), QSize(400, 300));
}

TEST(FigureExport, RawIsRgbaRows) {
    Figure fig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fig.raw"));
    export_figure(fig.canvas, path, ExportFormat::raw, {.dpi = 80});
    const QByteArray bytes = read_all(path);
    ASSERT_EQ(bytes.size(), 200 * 150 * 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), 255);  // white, opaque corner
}

TEST(FigureExport, VectorFormatsHaveTheFigurePage) {
    Figure fig;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("fig.pdf"));
    export_figure(fig.canvas, pdf, ExportFormat::pdf, {});
    auto doc = Poppler::Document::load(pdf);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->numPages(), 1);
    const QSizeF page = doc->page(0)->pageSizeF();
    EXPECT_NEAR(page.width(), 180, 0.6);
    EXPECT_NEAR(page.height(), 135, 0.6);

    const QString svg = dir.filePath(QStringLiteral("fig.svg"));
    export_figure(fig.canvas, svg, ExportFormat::svg, {});
    const QByteArray s = read_all(svg);
    EXPECT_TRUE(s.contains("<svg"));
    EXPECT_TRUE(s.contains("viewBox=\"0 0 180 135\""));

    const QString ps = dir.filePath(QStringLiteral("fig.ps"));
    export_figure(fig.canvas, ps, ExportFormat::ps, {});
    EXPECT_TRUE(read_all(ps).startsWith("%!PS-Adobe-3.0"));
    const QString eps = dir.filePath(QStringLiteral("fig.eps"));
    export_figure(fig.canvas, eps, ExportFormat::eps, {});
    const QByteArray e = read_all(eps);
    EXPECT_TRUE(e.startsWith("%!PS-Adobe-3.0 EPSF-3.0"));
    EXPECT_TRUE(e.contains("%%BoundingBox: 0 0 180 135"));

    const QString pgf = dir.filePath(QStringLiteral("fig.pgf"));
    export_figure(fig.canvas, pgf, ExportFormat::pgf, {});
    const QByteArray g = read_all(pgf);
    EXPECT_TRUE(g.contains("\\begin{pgfpicture}"));
    EXPECT_TRUE(g.contains("\\end{pgfpicture}"));
    EXPECT_TRUE(g.contains("$Data$"));  // math text left to LaTeX
    EXPECT_TRUE(g.contains("$X$"));
    EXPECT_TRUE(g.contains("\\pgfpathlineto"));
}

TEST(FigureExport, TooLargeIsAnErrorAndTheOldFileStays) {
    Figure fig;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fig.webp"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // 2.5 inches at 7000 dpi is 17500 pixels: over WebP's limit.
    EXPECT_THROW(export_figure(fig.canvas, path, ExportFormat::webp, {.dpi = 7000}), ValueError);
    EXPECT_EQ(read_all(path), QByteArray("old"));
    EXPECT_THROW(export_figure(fig.canvas, dir.filePath(QStringLiteral("big.png")), ExportFormat::png,
                               {.dpi = 9000, .max_image_bytes = 1u << 20}),
                 ValueError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("big.png"))));
    EXPECT_THROW(export_figure(fig.canvas, dir.filePath(QStringLiteral("no/such/dir/f.png")),
                               ExportFormat::png, {.dpi = 80}),
                 OSError);
}

TEST(FigureExport, PgfTextIsSafeForTexAndKeepsMath) {
    const std::pair<const char*, const char*> cases[] = {
        {"a_b", "a\\_b"},
        {"$x_{1}$ and y_2", "$x_{1}$ and y\\_2"},
        {"50% & #1", "50\\% \\& \\#1"},
        {"\xe2\x88\x92"
         "1.5",
         "\\ensuremath{-}1.5"},
        {"$5 only", "\\$5 only"},  // an odd "$" is text
        {"{x}^2", "\\{x\\}\\^{}2"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tex_text(in), out) << in;
}

TEST(FigureExport, FormatCodes) {
    EXPECT_EQ(export_format("PNG"), ExportFormat::png);
    EXPECT_EQ(export_format("jpg"), ExportFormat::jpeg);
    EXPECT_EQ(export_format("tif"), ExportFormat::tiff);
    EXPECT_EQ(export_format("raw"), ExportFormat::raw);
    EXPECT_EQ(export_format("eps"), ExportFormat::eps);
    EXPECT_EQ(export_format("bmp"), std::nullopt);
}

TEST(FigureExport, TightCropsToTheDrawing) {
    Figure fig;
    const QImage whole = render_image(fig.canvas, 80);
    const QImage tight = render_image(fig.canvas, 80, {.tight = true});
    EXPECT_EQ(whole.size(), QSize(200, 150));
    EXPECT_LE(tight.width(), whole.width());
    EXPECT_LE(tight.height(), whole.height());
}

}  // namespace
}  // namespace pravix::plot
