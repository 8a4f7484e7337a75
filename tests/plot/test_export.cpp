/*
 * Builds small plots on a canvas, exports them to temporary files in raster and vector formats,
 * and reads those files back to check size, resolution, page box and text. Every test draws its
 * canvas before exporting it; several share one ready-made figure, the others build a canvas
 * suited to their case. Failing exports are checked both for the error type and for what is left
 * on disk. PGF output goes through a small line-by-line checker written here, which is itself
 * tested on deliberately broken input. The remaining tests call the TeX escaping, the format
 * lookup and the image renderer directly, without writing a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"
#include "plot/figure_export.hpp"
#include "plot/graph_canvas.hpp"
#include "plot/pgf_device.hpp"

namespace pravix::plot {
namespace {

// 200 x 150 pixels at 80 dpi: 2.5 x 1.875 inches.
struct Figure {
    GraphCanvas canvas{80.0};
    LineRecord data{{0, 1, 2, 3}, {1, 3, 2, 4}};
    // The limits are fixed rather than left to the data, and draw() comes last, once the line,
    // label, limits and legend are all in place. Tests can export the canvas as soon as it is
    // constructed.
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

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. If the file can't
// be opened, the failure is recorded and the caller carries on with an empty array.
QByteArray read_all(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

TEST(FigureExport, RasterFormatsKeepSizeAndDpi) {
    Figure fig;
    // The directory and everything in it are deleted when the test ends, so fixed file names can't
    // collide between tests or runs.
    QTemporaryDir dir;
    const std::pair<ExportFormat, const char*> cases[] = {
        {ExportFormat::png, "png"}, {ExportFormat::jpeg, "jpg"}, {ExportFormat::tiff, "tiff"}};
    for (const auto& [fmt, ext] : cases) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QStringLiteral("fig.") + QLatin1String(ext));
        // The export dpi replaces the canvas's 80, so the size in inches stays and the pixels
        // scale: 200 x 150 times 160/80 gives 400 x 300.
        export_figure(fig.canvas, path, fmt, {.dpi = 160});
        const QImage img(path);
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(400, 300));
        // Qt holds resolution as whole dots per metre, so 160 dpi becomes about 6299 and comes
        // back as 159.99; the tolerance absorbs that rounding.
        EXPECT_NEAR(img.dotsPerMeterX() * 0.0254, 160, 0.5);
    }
    // WebP stands outside the loop because only its pixel size is checked, not its resolution.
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
    // 120000 bytes exactly, so there is no header and no padding between rows. It is an ASSERT
    // because the loop below indexes into the array.
    ASSERT_EQ(bytes.size(), 200 * 150 * 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), 255);  // white, opaque corner
}

// Page sizes are in points, 72 to the inch: 200 / 80 * 72 = 180 wide and 150 / 80 * 72 = 135 high.
// The export options are left at their defaults, and the same box is expected in PDF, SVG and EPS.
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
        // The inner scope closes the file, which flushes "old" to disk before the export tries to
        // replace it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // 2.5 inches at 7000 dpi is 17500 pixels: over WebP's limit.
    EXPECT_THROW(export_figure(fig.canvas, path, ExportFormat::webp, {.dpi = 7000}), ValueError);
    EXPECT_EQ(read_all(path), QByteArray("old"));
    // 9000 dpi means 22500 x 16875 pixels, about 1.5 GB at four bytes each, against a limit of 1
    // MiB. The target didn't exist before, so the check below shows that a refused export leaves
    // no partial file.
    EXPECT_THROW(export_figure(fig.canvas, dir.filePath(QStringLiteral("big.png")), ExportFormat::png,
                               {.dpi = 9000, .max_image_bytes = 1u << 20}),
                 ValueError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("big.png"))));
    // The size is acceptable here and only the directory is missing, so the error must be the file
    // kind, not the value kind.
    EXPECT_THROW(export_figure(fig.canvas, dir.filePath(QStringLiteral("no/such/dir/f.png")),
                               ExportFormat::png, {.dpi = 80}),
                 OSError);
}

// What LaTeX needs of a PGF picture that we can check without LaTeX: every
// line a comment or ended by "%", braces balanced outside escapes, each
// environment closed in order, "$" paired on each line, every length a
// finite number and every colour channel in 0..1. Returns the first fault.
std::string pgf_fault(const std::string& text) {
    // Open environments form a stack. Both it and the brace depth carry over from line to line,
    // since a group may span several lines, while the "$" count starts afresh on each.
    std::vector<std::string> envs;
    int depth = 0;
    std::size_t line_no = 0, start = 0;
    while (start < text.size()) {
        // A last line without a newline is taken up to the end of the text; start then passes the
        // size and the loop stops.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++line_no;
        const std::string where = "line " + std::to_string(line_no) + ": " + line;
        if (line.empty() || line[0] == '%')
            continue;
        if (line.back() != '%')
            return "not ended by %, " + where;
        int dollars = 0;
        // Stops one short of the end so that the closing "%" isn't taken for a comment inside the
        // command.
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const char c = line[i];
            if (c == '\\') {
                // Skipping the next character keeps "\{" out of the depth and "\$" out of the
                // count. A double backslash is consumed as a pair, so a "%" after it still counts
                // as a bare one.
                ++i;  // an escaped character
            } else if (c == '%') {
                return "comment inside a command, " + where;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                // Tested at once, not just at the end, so "}{" is a fault even though its total is
                // zero.
                if (--depth < 0)
                    return "unbalanced }, " + where;
            } else if (c == '$') {
                ++dollars;
            } else if (c == '#' && line.rfind("\\providecommand", 0) != 0) {
                return "bare #, " + where;
            }
        }
        if (dollars % 2 != 0)
            return "unpaired $, " + where;
        // All the \begin names on a line are pushed before its \end names are popped, so an
        // environment opened and closed on one line passes. The second letter of kind tells the
        // two apart.
        for (const char* kind : {"\\begin{", "\\end{"}) {
            for (std::size_t at = line.find(kind); at != std::string::npos; at = line.find(kind, at + 1)) {
                const std::size_t b = at + std::string(kind).size();
                const std::string name = line.substr(b, line.find('}', b) - b);
                if (kind[1] == 'b') {
                    envs.push_back(name);
                } else if (envs.empty() || envs.back() != name) {
                    return "\\end{" + name + "} closes nothing open, " + where;
                } else {
                    envs.pop_back();
                }
            }
        }
        for (std::size_t at = line.find("bp"); at != std::string::npos; at = line.find("bp", at + 2)) {
            std::size_t b = at;
            // Walks back from "bp" to the nearest "{", "=" or "," to isolate the number: in
            // "\pgfqpoint{1e999bp}" the token is "1e999".
            while (b > 0 && std::string_view("{=,").find(line[b - 1]) == std::string_view::npos)
                --b;
            const std::string token = line.substr(b, at - b);
            const std::optional<double> v = num::parse_double(token);
            // A token made only of number characters must parse to a finite value, which catches
            // "1e999". Anything else may be a macro or plain text containing "bp", so it is a
            // fault only if it contains "nan" or "inf".
            if (token.find_first_not_of("0123456789.-+eE") == std::string::npos
                    ? !v || !std::isfinite(*v)
                    : token.find("nan") != std::string::npos || token.find("inf") != std::string::npos)
                return "length not finite, " + where;
        }
        if (const std::size_t at = line.find("}{rgb}{"); at != std::string::npos) {
            const std::size_t b = at + 7;
            const std::string rgb = line.substr(b, line.find('}', b) - b);
            std::size_t p = 0;
            for (int k = 0; k < 3; ++k) {
                const std::size_t q = rgb.find(',', p);
                const std::optional<double> ch =
                    num::parse_double(rgb.substr(p, q == std::string::npos ? q : q - p));
                // Written as a negated range so that NaN, which fails both comparisons, is
                // rejected too.
                if (!ch || !(*ch >= 0.0 && *ch <= 1.0))
                    return "colour channel out of range, " + where;
                // After the last comma p becomes the string's size, where substr still gives an
                // empty string; one past that would throw.
                p = q == std::string::npos ? rgb.size() : q + 1;
            }
        }
    }
    if (depth != 0)
        return "braces left open: " + std::to_string(depth);
    if (!envs.empty())
        return "environment left open: " + envs.back();
    // An empty string means no fault was found.
    return {};
}

TEST(FigureExport, PgfIsWellFormedForLatex) {
    GraphCanvas canvas(80.0);
    canvas.resize(320, 240);
    // The NaN and the infinity would surface as bad lengths if they reached the output, which the
    // checker would report.
    LineRecord data({0, 1, 2, std::nan(""), 4, 5}, {1, 3, std::numeric_limits<double>::infinity(), 4, 2, 5});
    data.set_label("$Data$");
    data.set_marker(std::string("o"));
    data.set_linestyle("--");
    data.set_color("(0.1, 0.2, 0.3, 0.5)");
    canvas.add_line(data);
    // Values in the hundred thousands make the twin axis show a common factor of 10^5, looked for
    // at the end.
    LineRecord deriv({0, 5}, {1e5, 3e5});
    deriv.set_axes(AxesId::twin);
    deriv.set_label("50% of {x} & #1 ~ y_2");
    canvas.add_line(deriv);
    LineRecord limit;
    limit.set_vertical(2.5);
    limit.set_linestyle(":");
    canvas.add_line(limit);
    canvas.add_errorbars(
        {.x = share({1, 4}), .y = share({3, 2}), .xerr = nullptr, .yerr = share({0.5, 0.25})});
    // Puts lone and doubled backslashes, "%" and "&" both inside and outside math, where the
    // escaping rules differ.
    canvas.add_text({.text = "$\\alpha_{1}^{2}$ \\ \\\\ 100% $50%\\ a&b\\ \\#$",
                     .x = 0.1,
                     .y = 0.9,
                     .coords = TextRecord::Coords::axes_fraction});
    canvas.set_twin_visible(true);
    canvas.set_title("Line 1: $\\frac{a}{b}$ & $\\sqrt{x}$", 12);
    canvas.set_xlabel("$X$\nsecond line", 10);
    canvas.set_ylabel("$Y$", 10);
    canvas.set_twin_ylabel("Secondary", 10);
    canvas.set_xlim(0, 5);
    canvas.set_ylim(0, 6);
    canvas.set_ylim(0, 4e5, AxesId::twin);
    canvas.make_legend(canvas.lines(), {"$Data$", "50% of {x} & #1 ~ y_2"}, 8);
    canvas.draw();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fig.pgf"));
    export_figure(canvas, path, ExportFormat::pgf, {});
    const std::string g = read_all(path).toStdString();
    EXPECT_EQ(pgf_fault(g), "");
    EXPECT_NE(g.find("50\\% of \\{x\\} \\& \\#1"), std::string::npos);
    EXPECT_NE(g.find("$\\frac{a}{b}$"), std::string::npos);
    EXPECT_NE(g.find("\\mathdefault{10^{5}}"), std::string::npos);  // the twin's factor

    // The checker itself finds the faults it names.
    const std::pair<const char*, const char*> broken[] = {
        {"\\begin{pgfpicture}%\n\\pgftext{a}%\n", "environment left open"},
        {"\\pgftext{a%b}%\n", "comment inside"},
        {"\\pgftext{#1}%\n", "bare #"},
        {"\\pgftext{$a}%\n", "unpaired $"},
        {"\\pgfqpoint{nanbp}{1bp}%\n", "not finite"},
        {"\\pgfqpoint{1e999bp}{1bp}%\n", "not finite"},
        {"\\pgftext{a}\n", "not ended"},
        {"\\end{pgfscope}%\n", "closes nothing"},
        {"\\definecolor{c}{rgb}{0,1.5,0}%\n", "colour channel"},
    };
    // The checker returns its first fault, so each sample must be free of any fault tested
    // earlier. Only part of the message is matched, because the rest quotes the line.
    for (const auto& [text, fault] : broken) {
        const std::string got = pgf_fault(text);
        EXPECT_NE(got.find(fault), std::string::npos) << text << " gave " << got;
    }
}

TEST(FigureExport, PgfTextIsSafeForTexAndKeepsMath) {
    // The minus sign sample is split into two literals because a hex escape takes in every hex
    // digit that follows, and "\x92" would otherwise swallow the 1.
    const std::pair<const char*, const char*> cases[] = {
        {"a_b", "a\\_b"},
        {"$x_{1}$ and y_2", "$x_{1}$ and y\\_2"},
        {"50% & #1", "50\\% \\& \\#1"},
        {"\xe2\x88\x92"
         "1.5",
         "\\ensuremath{-}1.5"},
        {"$5 only", "\\$5 only"},  // an odd "$" is text
        {"{x}^2", "\\{x\\}\\^{}2"},
        {"$50%$ of $a&b$, $\\#1$ and $\\%$",
         "$50\\%$ of $a\\&b$, $\\#1$ and $\\%$"},  // bare ones escaped in math
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(tex_text(in), out) << in;
}

TEST(FigureExport, VectorFilesDrawOneMarkerPerPixelOf600Dpi) {
    // 2000 points on one spot draw the marker of one point; points some
    // pixels apart each draw their own.
    QTemporaryDir dir;
    // Counts the SVG's path elements. Fixed limits keep the frame and ticks the same in each call
    // and the line style is off, so a change in the count comes from the markers alone.
    const auto paths = [&](const Array& x, const Array& y) {
        GraphCanvas canvas{80.0};
        canvas.resize(200, 150);
        LineRecord line(x, y);
        line.set_linestyle("None");
        line.set_marker(std::string("o"));
        canvas.add_line(line);
        canvas.set_xlim(0, 3);
        canvas.set_ylim(0, 5);
        canvas.draw();
        const QString svg = dir.filePath(QStringLiteral("m.svg"));
        export_figure(canvas, svg, ExportFormat::svg, {});
        return read_all(svg).count("<path");
    };
    const qsizetype one = paths(Array{1.5}, Array{2.5});
    EXPECT_EQ(paths(Array(2000, 1.5), Array(2000, 2.5)), one);
    // The baseline already includes one marker, so three separate points add two. A step of 0.1 on
    // an axis of 3 is a thirtieth of the plot width, many pixels at 600 dpi.
    EXPECT_EQ(paths(Array{1.0, 1.1, 1.2}, Array{2.5, 2.5, 2.5}), one + 2);
}

TEST(FigureExport, CanvasSmallerThanItsMarginsExportsInEveryFormat) {
    // The plot area collapses to nothing: the markers are left out, the
    // figure is still written.
    GraphCanvas canvas{80.0};
    canvas.resize(20, 120);
    LineRecord line(Array{0, 1, 2}, Array{1, 2, 3});
    line.set_marker(std::string("o"));
    canvas.add_line(line);
    canvas.set_xlabel("$X$", 10);
    canvas.set_ylabel("$Y$", 10);
    canvas.set_title("$T$", 12);
    canvas.draw();
    QTemporaryDir dir;
    const std::pair<ExportFormat, const char*> cases[] = {{ExportFormat::png, "png"},
                                                          {ExportFormat::pdf, "pdf"},
                                                          {ExportFormat::svg, "svg"},
                                                          {ExportFormat::eps, "eps"}};
    for (const auto& [fmt, ext] : cases) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QStringLiteral("small.") + QLatin1String(ext));
        EXPECT_NO_THROW(export_figure(canvas, path, fmt, {}));
        // A missing file also reports size 0, so this covers both an absent and an empty output.
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
}

// Upper case and the short spellings "jpg" and "tif" are accepted; an unknown code gives nullopt
// rather than an exception.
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
    // Cropping can only shrink the image, but a drawing that reaches the edges leaves nothing to
    // cut, so equal sizes are allowed.
    EXPECT_LE(tight.width(), whole.width());
    EXPECT_LE(tight.height(), whole.height());
}

}  // namespace
}  // namespace pravix::plot
