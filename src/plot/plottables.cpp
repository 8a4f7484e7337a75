/*
 * Draws data lines with markers, error bars and bars as QCustomPlot plottables, each working from
 * its own copy of a record. For a series, facts about the arrays (order, gaps, extremes) are
 * looked up first, and they decide which way of drawing is allowed. On raster devices dense data
 * is reduced to what each device pixel can show, while vector devices get real shapes, cut to the
 * plot area here where needed. Long loops run in pieces on a pool, but painting stays on the
 * calling thread. The caches for array facts and marker pictures are plain statics without a lock,
 * so callers have to stay on one thread.
 */
#include "plot/plottables.hpp"

#include "plot/marker_layouts.hpp"
#include "plot/range_edges.hpp"

#include "core/numerics/parallel_chunks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pravix::plot {

QColor to_qcolor(const Rgba& c) {
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
}

namespace {

// Facts about a data array, worked out once per array (arrays are shared
// and immutable, so the address with a live weak reference identifies it).
struct DataInfo {
    std::weak_ptr<const Array> x;
    std::weak_ptr<const Array> y;
    bool sorted = false;
    bool finite = false;
    bool all_y_finite = true;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// The returned reference points into the cache and holds until a later call erases the entry, so
// callers should copy what they need. Both arrays must exist, since they are dereferenced.
const DataInfo& data_info(const SharedArray& x, const SharedArray& y) {
    static std::map<std::pair<const Array*, const Array*>, DataInfo> cache;
    const auto key = std::make_pair(x.get(), y.get());
    if (auto it = cache.find(key); it != cache.end()) {
        // A freed array's address can be given to a new array. Comparing the live pointers, not
        // just the addresses in the key, keeps old facts from being applied to new data.
        if (it->second.x.lock() == x && it->second.y.lock() == y)
            return it->second;
        cache.erase(it);
    }
    // Only entries whose arrays are gone are dropped, so the map can stay above 256 while many
    // arrays are alive.
    if (cache.size() > 256) {
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.x.expired() || it->second.y.expired() ? cache.erase(it) : std::next(it);
    }
    DataInfo d;
    d.x = x;
    d.y = y;
    const Array& xs = *x;
    const Array& ys = *y;
    const std::size_t n = std::min(xs.size(), ys.size());
    // One pass in pieces on the pool; the pieces' facts are joined in
    // order, so the extremes are the ones a single pass finds.
    struct Piece {
        bool sorted = true, finite = false, all_y_finite = true;
        // The infinities are neutral for min and max, so a piece without finite points changes
        // nothing when joined. The members are set in the order they are declared, which lets the
        // later ones use xmin.
        double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
    };
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    // Rounds up: 150000 points make 3 pieces of at most 65536. Empty data still gets one piece,
    // which reports sorted and not finite.
    const std::size_t count = std::max<std::size_t>(1, (n + kPiece - 1) / kPiece);
    std::vector<Piece> pieces(count);
    numerics::parallel_chunks(count, [&](std::size_t k) {
        Piece p;
        const std::size_t from = k * kPiece, to = std::min(n, from + kPiece);
        for (std::size_t i = from; i < to; ++i) {
            const double xv = xs[i];
            const double yv = ys[i];
            // The comparison reads the previous point even when it belongs to the piece before, so
            // a step back at a border is noticed. A non-finite x also clears the flag, because the
            // binary searches that rely on it need values in order. Equal neighbours count as
            // sorted.
            if (!std::isfinite(xv) || (i > 0 && !(xv >= xs[i - 1])))
                p.sorted = false;
            if (!std::isfinite(yv))
                p.all_y_finite = false;
            // Extremes come only from points with both coordinates finite. Data can still count as
            // sorted when some y values are missing, so all_y_finite is kept apart.
            if (std::isfinite(xv) && std::isfinite(yv)) {
                p.xmin = std::min(p.xmin, xv);
                p.xmax = std::max(p.xmax, xv);
                p.ymin = std::min(p.ymin, yv);
                p.ymax = std::max(p.ymax, yv);
                p.finite = true;
            }
        }
        // Each worker writes only its own slot, so no lock is needed.
        pieces[k] = p;
    });
    d.sorted = true;
    double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
    for (const Piece& p : pieces) {
        d.sorted = d.sorted && p.sorted;
        d.all_y_finite = d.all_y_finite && p.all_y_finite;
        d.finite = d.finite || p.finite;
        xmin = std::min(xmin, p.xmin);
        xmax = std::max(xmax, p.xmax);
        ymin = std::min(ymin, p.ymin);
        ymax = std::max(ymax, p.ymax);
    }
    // With no finite point these stay at plus and minus infinity, so they mean something only when
    // finite is true.
    d.xmin = xmin;
    d.xmax = xmax;
    d.ymin = ymin;
    d.ymax = ymax;
    return cache.emplace(key, d).first->second;
}

// Linear map of an axis: pixel = p0 + (v - lo) * k.
struct AxisMap {
    double lo = 0.0;
    double p0 = 0.0;
    double k = 1.0;
    // Asks the axis for its two ends once and treats everything between as a straight line, which
    // spares a call per point but fits linear axes only. A range of 0 to 10 on pixels 50 to 450
    // gives k = 40, so 2.5 falls on 150. k is negative where pixels fall as values rise. An empty
    // range gets k = 0, so all values land on p0 without a division by zero.
    explicit AxisMap(const QCPAxis* axis) {
        const QCPRange r = axis->range();
        lo = r.lower;
        p0 = axis->coordToPixel(r.lower);
        const double p1 = axis->coordToPixel(r.upper);
        k = r.upper != r.lower ? (p1 - p0) / (r.upper - r.lower) : 0.0;
    }
    double operator()(double v) const { return p0 + (v - lo) * k; }
};

// Device pixels per painter unit, taken from the area factor of the transform, so rotation and
// mirroring do not matter. A painter scaled by 2 gives 2. A collapsed transform gives 1, because
// callers divide by the result.
double device_scale_of(const QPainter* painter) {
    const QTransform t = painter->transform();
    const double s = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    return s > 0 ? s : 1.0;
}

// Whatever is not the raster or OpenGL engine counts as vector, which includes PDF, SVG and the
// PGF writer. A painter without an engine counts as raster.
bool is_vector_device(const QPainter* painter) {
    const QPaintEngine* e = painter->paintEngine();
    return e && e->type() != QPaintEngine::Raster && e->type() != QPaintEngine::OpenGL2;
}

// Liang-Barsky clip of a segment to a rectangle.
bool clip_segment(QPointF& a, QPointF& b, const QRectF& r) {
    // t0 to t1 is the part of the segment still inside, as fractions of its length, and each edge
    // can only shrink it. From (-10, 5) to (10, 5) in a box of 0 to 8 by 0 to 10, the left edge
    // raises t0 to 0.5 and the right edge lowers t1 to 0.9, leaving (0, 5) to (8, 5).
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so it lies wholly on one side. This also covers
        // a segment of zero length, which is kept if its point is inside.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            if (t > t1)
                return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0)
                return false;
            t1 = std::min(t1, t);
        }
    }
    // Both new ends are worked out from the old start, which the next line overwrites.
    const QPointF a0 = a;
    a = QPointF(a0.x() + t0 * dx, a0.y() + t0 * dy);
    b = QPointF(a0.x() + t1 * dx, a0.y() + t1 * dy);
    return true;
}

// Splits polylines at the clip rectangle (QSvgGenerator ignores clipping).
QVector<QPolygonF> clip_polylines(const QVector<QPolygonF>& lines, const QRectF& r) {
    // cur holds the visible stretch being built. A segment wholly outside ends it, so a line that
    // leaves the box and comes back gives two polylines with no stroke along the edge between
    // them.
    QVector<QPolygonF> out;
    for (const QPolygonF& line : lines) {
        QPolygonF cur;
        for (int i = 1; i < line.size(); ++i) {
            QPointF a = line[i - 1], b = line[i];
            if (!clip_segment(a, b, r)) {
                if (cur.size() > 1)
                    out.push_back(cur);
                cur.clear();
                continue;
            }
            // The segment does not continue from the last kept point, because it has just entered
            // the box. The old stretch is stored and a new one starts at the entry point.
            if (cur.isEmpty() || cur.back() != a) {
                if (cur.size() > 1)
                    out.push_back(cur);
                cur.clear();
                cur.push_back(a);
            }
            cur.push_back(b);
            // The end was cut, so the line leaves the box here and the stretch is complete.
            // Without this, the next entry point could be joined to this exit.
            if (b != line[i]) {
                out.push_back(cur);
                cur.clear();
            }
        }
        if (cur.size() > 1)
            out.push_back(cur);
    }
    return out;
}

// The marker outline in pixels for a size in pixels, y flipped for screen.
QPainterPath marker_pixels(MarkerShape shape, double size_px) {
    return QTransform::fromScale(size_px, -size_px).map(marker_path(shape));
}

// Draws around the origin, so the caller has to move the painter to the marker's centre first. The
// fill goes first and the outline is stroked over it. The pixel shape is one unit square in the
// face colour, whatever the size and edge.
void paint_marker(QPainter& p, MarkerShape shape, double size_px, double edge_px, const QColor& face,
                  const QColor& edge, FillStyle fill) {
    const QPainterPath path = marker_pixels(shape, size_px);
    if (shape == MarkerShape::pixel) {
        p.fillRect(QRectF(-0.5, -0.5, 1, 1), face);
        return;
    }
    if (!marker_is_line_art(shape) && fill != FillStyle::none && face.alpha() > 0) {
        p.save();
        // The box is one unit wider than the path on each side, so the half clips below do not
        // shave the soft rim of the shape.
        const QRectF b = path.boundingRect().adjusted(-1, -1, 1, 1);
        // Half fills paint the whole path through a clip that ends at the origin. With b.left() =
        // -5 the left half is the strip from -5, 5 wide, up to 0. The y axis already points down
        // here, so the top half has negative y.
        switch (fill) {
            case FillStyle::left:
                p.setClipRect(QRectF(b.left(), b.top(), -b.left(), b.height()));
                break;
            case FillStyle::right:
                p.setClipRect(QRectF(0, b.top(), b.right(), b.height()));
                break;
            case FillStyle::top:
                p.setClipRect(QRectF(b.left(), b.top(), b.width(), -b.top()));
                break;
            case FillStyle::bottom:
                p.setClipRect(QRectF(b.left(), 0, b.width(), b.bottom()));
                break;
            default:
                break;
        }
        p.fillPath(path, face);
        // Drops the half clip, so the outline below is stroked all the way round.
        p.restore();
    }
    if (edge.alpha() > 0 && edge_px > 0) {
        QPen pen(edge, edge_px);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        p.strokePath(path, pen);
    }
}

// Holds one marker in two forms. The pixmap is for drawing through the painter, placed with half.
// The cropped image with its rows is for draw_stamps, and x0 and y0 tell where the crop sat in the
// full square.
struct Stamp {
    QPixmap pixmap;
    double half = 0.0;  // logical offset from the centre to the top-left corner
    int side = 0;       // device pixels
    // The drawn part: the rows and columns holding any colour, and per row
    // its first and past-last coloured column and a run of opaque columns.
    QImage image;
    int x0 = 0, y0 = 0;
    struct Row {
        // Columns count from the left of the cropped image, with a <= oa <= ob <= b after
        // measuring. Alphas of 0, 90, 255, 255, 90, 0 give a = 1, oa = 2, ob = 4, b = 5: one
        // column blended, two copied, one blended.
        int a = 0, b = 0, oa = 0, ob = 0;
    };
    std::vector<Row> rows;
};

// The coloured extent of a stamp image, row by row.
void measure_stamp(Stamp& s, const QImage& img) {
    // The limits start crossed over, so the first coloured pixel sets all four, and bottom stays
    // -1 if there is none. In the premultiplied format a fully transparent pixel is exactly 0,
    // which makes the plain comparison enough.
    int top = img.height(), bottom = -1, left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (row[x] != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0)
        return;  // nothing drawn: no rows
    s.image = img.copy(left, top, right - left + 1, bottom - top + 1);
    s.x0 = left;
    s.y0 = top;
    for (int y = 0; y < s.image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(s.image.constScanLine(y));
        Stamp::Row r;
        const int w = s.image.width();
        while (r.a < w && row[r.a] == 0)
            ++r.a;
        r.b = w;
        while (r.b > r.a && row[r.b - 1] == 0)
            --r.b;
        // The longest run of opaque pixels.
        for (int x = r.a; x < r.b;) {
            if (qAlpha(row[x]) != 255) {
                ++x;
                continue;
            }
            int e = x;
            while (e < r.b && qAlpha(row[e]) == 255)
                ++e;
            if (e - x > r.ob - r.oa) {
                r.oa = x;
                r.ob = e;
            }
            x = e;
        }
        // Without an opaque run, the first two parts of the row are empty and the third covers
        // everything from a to b, so the whole row is blended.
        if (r.ob == r.oa)
            r.oa = r.ob = r.a;
        // One entry is stored for each image row, even a blank one, because draw_stamps looks rows
        // up by their y.
        s.rows.push_back(r);
    }
}

// Renders a marker once and hands out the same picture for equal looks. The reference lasts until
// a later call clears the cache, so it should not be kept beyond the drawing it was fetched for.
const Stamp& marker_stamp(MarkerShape shape, double size_px, double edge_px, const QColor& face,
                          const QColor& edge, FillStyle fill, double scale) {
    static std::unordered_map<std::string, Stamp> cache;
    // Everything that changes the picture has to be in the key, or two different markers would
    // share a stamp. Sizes enter with six decimals.
    std::string key = std::to_string(static_cast<int>(shape)) + '|' + std::to_string(size_px) + '|' +
                      std::to_string(edge_px) + '|' + std::to_string(face.rgba()) + '|' +
                      std::to_string(edge.rgba()) + '|' + std::to_string(static_cast<int>(fill)) + '|' +
                      std::to_string(scale);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    if (cache.size() > 128)
        cache.clear();
    // Leaves room for one and a half times the size plus the edge, and 4 spare pixels for soft
    // rims. Size 6 with edge 1 at scale 2 gives a side of 20 + 4 = 24 device pixels, and half
    // becomes 6 painter units.
    const int side = static_cast<int>(std::ceil((size_px * 1.5 + edge_px) * scale)) + 4;
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied into the pixmap and
        // measured.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(side / 2.0, side / 2.0);
        p.scale(scale, scale);
        paint_marker(p, shape, size_px, edge_px, face, edge, fill);
    }
    Stamp s;
    s.pixmap = QPixmap::fromImage(img);
    s.pixmap.setDevicePixelRatio(scale);
    s.half = side / 2.0 / scale;
    s.side = side;
    measure_stamp(s, img);
    return cache.emplace(std::move(key), std::move(s)).first->second;
}

// Qt's premultiplied "source over": dst = src + dst * (255 - src alpha) / 255.
inline std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a) {
    // Handles two colour channels at a time, 16 bits apart, so a product of at most 255 * 255
    // cannot run into its neighbour. The shifts and the added 0x80 divide by 255 with rounding:
    // 200 times 128 is 25600, then (25600 + 100 + 128) >> 8 gives 100.
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// Opaque pixels replace what is below and fully transparent ones are skipped, so only soft rims
// pay for the multiplication. A source alpha of 64 keeps 191/255 of the pixel below.
inline void blend_span(std::uint32_t* dst, const std::uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t sv = src[i];
        if (sv >= 0xff000000u)
            dst[i] = sv;
        else if (sv != 0)
            dst[i] = sv + byte_mul(dst[i], 255u - (sv >> 24));
    }
}

// Stamps at device positions (top-left corners of the stamp's drawn part),
// blended in their order into one layer and the layer drawn once. The rows
// are worked in bands on the pool; each pixel gets its stamps in the same
// order as one pass would give them. False when the layer would not fit
// in memory (nothing is drawn then).
bool draw_stamps(QPainter& painter, const Stamp& stamp, const std::vector<QPoint>& at, const QRect& clip) {
    // Nothing to draw counts as done, so the caller does not fall back to its slower way.
    if (at.empty() || stamp.rows.empty())
        return true;
    const int sw = stamp.image.width(), sh = stamp.image.height();
    QRect bounds;
    {
        // Right and bottom are gathered as one past the last pixel. QRect's corner constructor
        // wants the last pixel itself, hence the -1 below. Cutting with the clip keeps the layer
        // no larger than what can show.
        int l = std::numeric_limits<int>::max(), t = l, r = std::numeric_limits<int>::min(), b = r;
        for (const QPoint& p : at) {
            l = std::min(l, p.x());
            t = std::min(t, p.y());
            r = std::max(r, p.x() + sw);
            b = std::max(b, p.y() + sh);
        }
        bounds = QRect(QPoint(l, t), QPoint(r - 1, b - 1)) & clip;
    }
    if (bounds.isEmpty())
        return true;
    // The pixels start out undefined; each worker clears its own band before blending into it.
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return false;
    // Bands are 32 rows high, and a stamp is listed in each band it touches: one 10 rows high
    // starting at row 28 belongs to bands 0 and 1. This lets every worker stay within its own
    // rows.
    constexpr int kBand = 32;
    const int bands = (bounds.height() + kBand - 1) / kBand;
    // The stamps of each band, in order.
    std::vector<std::size_t> first(static_cast<std::size_t>(bands) + 1, 0);
    const auto band_range = [&](const QPoint& p) {
        // Rows are counted from the top of the layer and trimmed to it. A stamp wholly above or
        // below gives y1 <= y0 and a last band of -1, so the loops over its bands do not run.
        const int y0 = std::max(p.y(), bounds.top()) - bounds.top();
        const int y1 = std::min(p.y() + sh, bounds.bottom() + 1) - bounds.top();
        return std::pair<int, int>(y0 / kBand, y1 > y0 ? (y1 - 1) / kBand : -1);
    };
    for (const QPoint& p : at) {
        const auto [b0, b1] = band_range(p);
        for (int b = b0; b <= b1; ++b)
            ++first[static_cast<std::size_t>(b) + 1];
    }
    // Turns counts into start offsets: 2, 0 and 3 stamps become 0, 2, 2, 5. Band b then owns
    // members from first[b] up to first[b + 1].
    for (std::size_t b = 1; b < first.size(); ++b)
        first[b] += first[b - 1];
    if (first.back() > (std::size_t{1} << 27))
        return false;  // huge markers in their millions: drawn one by one
    std::vector<std::uint32_t> members(first.back());
    {
        // A moving write position for each band. Stamps are entered in the order of the input, so
        // overlapping markers within a band keep their painting order.
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto [b0, b1] = band_range(at[k]);
            for (int b = b0; b <= b1; ++b)
                members[fill[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(k);
        }
    }
    const int lw = bounds.width();
    // Taken once before the workers start, because bits() may detach the image. After this they
    // write only through the raw pointer.
    uchar* const bits = layer.bits();
    const qsizetype bpl = layer.bytesPerLine();
    numerics::parallel_chunks(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const int r0 = static_cast<int>(band) * kBand;
        const int r1 = std::min(bounds.height(), r0 + kBand);
        for (int r = r0; r < r1; ++r)
            std::fill_n(reinterpret_cast<std::uint32_t*>(bits + r * bpl), lw, 0u);
        for (std::size_t m = first[band]; m < first[band + 1]; ++m) {
            // Relative to the layer, and possibly negative for a stamp that sticks out to the left
            // or top. The rows are trimmed here and the columns in part.
            const QPoint p = at[members[m]] - bounds.topLeft();
            const int ya = std::max(r0, p.y()), yb = std::min(r1, p.y() + sh);
            for (int y = ya; y < yb; ++y) {
                const Stamp::Row& row = stamp.rows[static_cast<std::size_t>(y - p.y())];
                const std::uint32_t* src =
                    reinterpret_cast<const std::uint32_t*>(stamp.image.constScanLine(y - p.y()));
                std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(bits + y * bpl);
                // The row's parts clipped to the layer: blended, opaque, blended.
                const auto part = [&](int a, int b, bool opaque) {
                    a = std::max(a, -p.x());
                    b = std::min(b, lw - p.x());
                    if (b <= a)
                        return;
                    if (opaque)
                        std::copy_n(src + a, b - a, dst + p.x() + a);
                    else
                        blend_span(dst + p.x() + a, src + a, b - a);
                };
                part(row.a, row.oa, false);
                part(row.oa, row.ob, true);
                part(row.ob, row.b, false);
            }
        }
    });
    painter.save();
    // The layer is already in device pixels, so the world transform must not scale it again. The
    // clip set earlier still applies.
    painter.setWorldTransform(QTransform());
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
    return true;
}

}  // namespace

QPen line_pen(const LineRecord& record_, double dpi_) {
    QPen pen(to_qcolor(record_.resolved_color()));
    const double w = points_to_pixels(record_.linewidth(), dpi_);
    // Qt treats width 0 as a hairline one pixel wide, so a tiny positive width is used to keep
    // very thin lines thin.
    pen.setWidthF(std::max(w, 0.01));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    const QVector<qreal> dashes = dash_pattern(record_.resolved_linestyle());
    if (!dashes.isEmpty()) {
        // Qt scales dash patterns by the pen width already.
        pen.setDashPattern(dashes);
    } else {
        // Only solid lines get square ends. On a dashed line they would lengthen every dash and
        // eat into the gaps.
        pen.setCapStyle(Qt::SquareCap);
    }
    return pen;
}

// Uses the same pen and marker routine as the graph itself, so the sample matches what is plotted.
// The line runs across the middle and a single marker sits at the centre.
void draw_line_icon(QPainter& painter, const LineRecord& line, const QRectF& rect, double dpi) {
    const double y = rect.center().y();
    if (line.resolved_linestyle() != LineStyle::none && line.linewidth() > 0) {
        painter.setPen(line_pen(line, dpi));
        painter.drawLine(QLineF(rect.left(), y, rect.right(), y));
    }
    if (line.resolved_marker() != MarkerShape::none && line.markersize() > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(rect.center());
        paint_marker(painter, line.resolved_marker(), points_to_pixels(line.markersize(), dpi),
                     points_to_pixels(line.markeredgewidth(), dpi), to_qcolor(line.resolved_face()),
                     to_qcolor(line.resolved_edge()), line.resolved_fillstyle());
        painter.restore();
    }
}

// ---- series -------------------------------------------------------------

SeriesPlottable::SeriesPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const LineRecord& record, double dpi)
    : QCPAbstractPlottable(key_axis, value_axis), record_(record), dpi_(dpi) {
    // Reads the array facts before the first range query or draw, both of which rely on them.
    refresh();
    setAntialiased(true);
    setAntialiasedFill(true);
    setSelectable(QCP::stNone);
}

// The facts have to be renewed together with the record. A sorted flag left over from other arrays
// would send the binary searches through unordered data. No redraw is requested here.
void SeriesPlottable::set_record(const LineRecord& record) {
    record_ = record;
    refresh();
}

// Copies the facts out, because the cache entry behind the reference may be erased by a later
// lookup.
void SeriesPlottable::refresh() {
    const DataInfo& d = data_info(record_.shared_x(), record_.shared_y());
    sorted_ = d.sorted;
    has_finite_ = d.finite;
    all_y_finite_ = d.all_y_finite;
    xmin_ = d.xmin;
    xmax_ = d.xmax;
    ymin_ = d.ymin;
    ymax_ = d.ymax;
    setName(QString::fromStdString(record_.label()));
}

// A negative distance tells QCustomPlot that the click missed, so a series is never picked.
double SeriesPlottable::selectTest(const QPointF&, bool, QVariant*) const {
    return -1;
}

// A horizontal line spans any x range, so it must not influence the automatic x limits. Hidden
// series are left out as well. The sign domain asked for is not considered.
QCPRange SeriesPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
    found = false;
    if (!record_.visible() || record_.kind() == LineKind::horizontal)
        return {};
    found = has_finite_;
    return found ? QCPRange(xmin_, xmax_) : QCPRange();
}

// The counterpart for y, where vertical lines have no say. The key range is ignored, so the answer
// covers the whole data even when x is zoomed in.
QCPRange SeriesPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
    found = false;
    if (!record_.visible() || record_.kind() == LineKind::vertical)
        return {};
    found = has_finite_;
    return found ? QCPRange(ymin_, ymax_) : QCPRange();
}

// Returns the line as pixel positions, with a NaN point wherever it must be interrupted. draw
// splits the result at those points.
QVector<QPointF> SeriesPlottable::screen_line(double device_scale) const {
    QVector<QPointF> out;
    const Array& xs = record_.x();
    const Array& ys = record_.y();
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0 || !mKeyAxis || !mValueAxis)
        return out;
    const AxisMap kx(mKeyAxis.data());
    const AxisMap vy(mValueAxis.data());
    std::size_t begin = 0, end = n;
    if (sorted_) {
        const QCPRange r = mKeyAxis->range();
        begin = static_cast<std::size_t>(
            std::lower_bound(xs.begin(), xs.begin() + static_cast<long>(n), r.lower) - xs.begin());
        end = static_cast<std::size_t>(
            std::upper_bound(xs.begin(), xs.begin() + static_cast<long>(n), r.upper) - xs.begin());
        // One point beyond each end is kept so the line runs on to the edge of the plot. With x at
        // 0, 1, 2 and so on and a range of 10.5 to 20.5, points 10 to 21 are taken.
        begin = begin > 0 ? begin - 1 : 0;
        end = std::min(n, end + 1);
    }
    const double columns =
        std::abs(kx.k * (mKeyAxis->range().upper - mKeyAxis->range().lower)) * device_scale;
    // A column is reduced to at most four points, so thinning pays only above four points per
    // column. A plot 800 pixels wide at scale 2 has 1600 columns and is thinned from 6401 points
    // on. Unsorted data is never thinned, because its points may return to a column.
    const bool decimate = sorted_ && static_cast<double>(end - begin) > 4.0 * std::max(columns, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!decimate) {
        out.reserve(static_cast<int>(end - begin));
        for (std::size_t i = begin; i < end; ++i) {
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
                out.push_back(QPointF(nan, nan));
                continue;
            }
            out.push_back(QPointF(kx(xs[i]), vy(ys[i])));
        }
        return out;
    }
    // Per device pixel column: first, min and max (in the order met), last.
    out.reserve(static_cast<int>(columns * 4 + 8));
    long col = std::numeric_limits<long>::min();
    double first = 0, last = 0, lo = 0, hi = 0, xcol = 0;
    std::size_t ilo = 0, ihi = 0;
    bool open = false;
    // Writes out the finished column. First and last keep the joins to its neighbours right, and
    // the two extremes keep the full height. Pixel values 5, 9, 1, 4 come out unchanged, with 9
    // before 1 because it was met first. A column with one point repeats it four times, which does
    // not alter the line.
    auto flush = [&] {
        if (!open)
            return;
        out.push_back(QPointF(xcol, first));
        if (ilo < ihi) {
            out.push_back(QPointF(xcol, lo));
            out.push_back(QPointF(xcol, hi));
        } else {
            out.push_back(QPointF(xcol, hi));
            out.push_back(QPointF(xcol, lo));
        }
        out.push_back(QPointF(xcol, last));
        open = false;
    };
    for (std::size_t i = begin; i < end; ++i) {
        const double yv = ys[i];
        // A missing y ends the column and leaves a break. Resetting col makes the next point start
        // afresh even if it falls in the same pixel column.
        if (!std::isfinite(yv)) {
            flush();
            out.push_back(QPointF(nan, nan));
            col = std::numeric_limits<long>::min();
            continue;
        }
        const double px = kx(xs[i]);
        const double py = vy(yv);
        const long c = static_cast<long>(std::floor(px * device_scale));
        if (c != col || !open) {
            flush();
            col = c;
            xcol = px;
            first = last = lo = hi = py;
            ilo = ihi = i;
            open = true;
            continue;
        }
        last = py;
        if (py < lo) {
            lo = py;
            ilo = i;
        }
        if (py > hi) {
            hi = py;
            ihi = i;
        }
    }
    flush();
    return out;
}

// Draws a line at a fixed position across the whole plot area. A missing or non-finite position
// draws nothing.
void SeriesPlottable::draw_straight(QCPPainter* painter) const {
    const auto pos = record_.position();
    if (!pos || !std::isfinite(*pos) || record_.resolved_linestyle() == LineStyle::none)
        return;
    const QRect r = mKeyAxis->axisRect()->rect();
    painter->setPen(line_pen(record_, dpi_));
    if (record_.kind() == LineKind::vertical) {
        const double px = mKeyAxis->coordToPixel(*pos);
        // One pixel of tolerance keeps a line that sits exactly on the border. QRect's bottom() is
        // the last pixel inside: top 10 with height 100 gives 109, so the line is drawn to 110.
        if (px < r.left() - 1 || px > r.right() + 1)
            return;
        painter->drawLine(QLineF(px, r.top(), px, r.bottom() + 1));
    } else {
        const double py = mValueAxis->coordToPixel(*pos);
        if (py < r.top() - 1 || py > r.bottom() + 1)
            return;
        painter->drawLine(QLineF(r.left(), py, r.right() + 1, py));
    }
}

void SeriesPlottable::draw(QCPPainter* painter) {
    if (!record_.visible() || !mKeyAxis || !mValueAxis)
        return;
    if (record_.kind() != LineKind::series) {
        draw_straight(painter);
        return;
    }
    const double scale = device_scale_of(painter);
    const bool vector = is_vector_device(painter);
    // The order of the tests matters. draw_envelope paints as a side effect, so it is tried only
    // on raster devices with a visible line, and a true result means the line is finished.
    if (record_.resolved_linestyle() != LineStyle::none && record_.linewidth() > 0 &&
        (vector || !draw_envelope(painter, scale))) {
        // Vector output can be enlarged, so it is thinned at four columns per painter unit rather
        // than at the device's own scale.
        const QVector<QPointF> pts = screen_line(vector ? 4.0 : scale);
        QVector<QPolygonF> lines;
        QPolygonF cur;
        for (const QPointF& p : pts) {
            if (std::isnan(p.x())) {
                // A lone point between two gaps has no line to draw. Its marker, if there is one,
                // is still drawn below.
                if (cur.size() > 1)
                    lines.push_back(cur);
                cur.clear();
                continue;
            }
            cur.push_back(p);
        }
        if (cur.size() > 1)
            lines.push_back(cur);
        if (vector)
            lines = clip_polylines(lines, QRectF(mKeyAxis->axisRect()->rect()));
        painter->setPen(line_pen(record_, dpi_));
        painter->setBrush(Qt::NoBrush);
        for (const QPolygonF& l : lines)
            painter->drawPolyline(l);
    }
    // Markers come last so that they lie over the line.
    if (record_.resolved_marker() != MarkerShape::none && record_.markersize() > 0)
        draw_markers(painter, scale, vector);
}

// Paints dense data as one filled shape instead of a long polyline. True means the line has been
// dealt with, even if nothing was visible; false sends the caller to the polyline. Dashed lines
// are refused because their pattern depends on the length along the path, which the shape no
// longer has.
bool SeriesPlottable::draw_envelope(QCPPainter* painter, double scale) const {
    if (!sorted_ || record_.resolved_linestyle() != LineStyle::solid)
        return false;
    const Array& xs = record_.x();
    const Array& ys = record_.y();
    const std::size_t n = std::min(xs.size(), ys.size());
    const QCPRange r = mKeyAxis->range();
    std::size_t begin = static_cast<std::size_t>(
        std::lower_bound(xs.begin(), xs.begin() + static_cast<long>(n), r.lower) - xs.begin());
    std::size_t end = static_cast<std::size_t>(
        std::upper_bound(xs.begin(), xs.begin() + static_cast<long>(n), r.upper) - xs.begin());
    begin = begin > 0 ? begin - 1 : 0;
    end = std::min(n, end + 1);
    const AxisMap kx(mKeyAxis.data());
    const AxisMap vy(mValueAxis.data());
    const double columns = std::abs(kx.k * (r.upper - r.lower)) * scale;
    // The same limit as in screen_line, so its thinning is left for the lines this method turns
    // down.
    if (static_cast<double>(end - begin) <= 4.0 * std::max(columns, 1.0))
        return false;

    // Dense data: the line is the union of a round pen swept along it, built
    // per device column from the lowest and highest point met there.
    const double hw = std::max(0.5, points_to_pixels(record_.linewidth(), dpi_) * scale / 2.0);
    const int reach = static_cast<int>(std::floor(hw));
    std::vector<double> dilate(static_cast<std::size_t>(reach) + 1);
    // The height of a round pen at k columns from its centre. A half width of 2.5 gives 2.5, 2.29
    // and 1.5 for k = 0, 1 and 2.
    for (int k = 0; k <= reach; ++k)
        dilate[static_cast<std::size_t>(k)] = std::sqrt(std::max(0.0, hw * hw - k * k));
    const QRectF clip = QRectF(mKeyAxis->axisRect()->rect());
    if (!(clip.width() > 0 && clip.height() > 0))
        return true;  // a collapsed plot area shows nothing
    // Columns just outside the plot area are tracked too, because a wide line there still colours
    // pixels inside it.
    const long first_col = static_cast<long>(std::floor(clip.left() * scale)) - reach - 2;
    const long last_col = static_cast<long>(std::ceil(clip.right() * scale)) + reach + 2;
    const std::size_t width = static_cast<std::size_t>(last_col - first_col + 1);
    const double inf = std::numeric_limits<double>::infinity();
    // The extremes of the line in each column, in device pixels, with y pointing down. An infinite
    // lo marks a column the line has not touched.
    std::vector<double> lo(width, inf), hi(width, -inf);
    QColor colour = to_qcolor(record_.resolved_color());
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->setRenderHint(QPainter::Antialiasing, true);

    // Turns one unbroken run of columns into a polygon, with the upper edge from left to right and
    // the lower edge back from right to left. The run is widened by the pen's reach on both sides.
    auto flush = [&](long c0, long c1) {
        if (c1 < c0)
            return;
        const long a = std::max(first_col, c0 - reach), b = std::min(last_col, c1 + reach);
        QPolygonF poly;
        poly.reserve(static_cast<int>(4 * (b - a + 1)));
        std::vector<double> bottom;
        bottom.reserve(static_cast<std::size_t>(b - a + 1));
        for (long c = a; c <= b; ++c) {
            double top = inf, bot = -inf;
            for (int k = -reach; k <= reach; ++k) {
                const long cc = c + k;
                if (cc < c0 || cc > c1)
                    continue;
                const std::size_t i = static_cast<std::size_t>(cc - first_col);
                if (lo[i] == inf)
                    continue;
                const double d = dilate[static_cast<std::size_t>(std::abs(k))];
                top = std::min(top, lo[i] - d);
                bot = std::max(bot, hi[i] + d);
            }
            if (top == inf) {
                top = bot = std::nan("");
            }
            // Each column covers its whole width, so one-column spikes keep it.
            poly.push_back(QPointF(static_cast<double>(c) / scale, top / scale));
            poly.push_back(QPointF(static_cast<double>(c + 1) / scale, top / scale));
            bottom.push_back(bot / scale);
        }
        for (long c = b; c >= a; --c) {
            const double yb = bottom[static_cast<std::size_t>(c - a)];
            poly.push_back(QPointF(static_cast<double>(c + 1) / scale, yb));
            poly.push_back(QPointF(static_cast<double>(c) / scale, yb));
        }
        // Columns that received nothing carry NaN and are taken out, since a polygon cannot hold
        // them.
        QPolygonF clean;
        for (const QPointF& q : poly)
            if (!std::isnan(q.y()))
                clean.push_back(q);
        if (clean.size() > 2)
            painter->drawPolygon(clean);
        // The run after a gap may begin in a column this one has used, so the columns are emptied
        // for it.
        for (long c = c0; c <= c1; ++c) {
            if (c < first_col || c > last_col)
                continue;
            lo[static_cast<std::size_t>(c - first_col)] = inf;
            hi[static_cast<std::size_t>(c - first_col)] = -inf;
        }
    };

    bool have_prev = false;
    double prev_x = 0, prev_y = 0;
    long run_start = 0, run_end = -1;
    auto mark = [&](long c, double y) {
        if (c < first_col || c > last_col)
            return;
        const std::size_t i = static_cast<std::size_t>(c - first_col);
        lo[i] = std::min(lo[i], y);
        hi[i] = std::max(hi[i], y);
    };
    // The segment from the previous point to (X, Y) crosses columns from..to:
    // each gets the segment's values at its two edges.
    auto mark_segment = [&](long from, long to, double X, double Y) {
        // From (1.5, 10) to (3.5, 30) the slope is 10, so column 1 gets 10 and 15, column 2 gets
        // 15 and 25, and column 3 gets 25 and 30. X must differ from prev_x, as the slope divides
        // by their distance.
        const double slope = (Y - prev_y) / (X - prev_x);
        for (long k = from; k <= to; ++k) {
            const double x0 = std::max(prev_x, static_cast<double>(k));
            const double x1 = std::min(X, static_cast<double>(k + 1));
            mark(k, prev_y + slope * (x0 - prev_x));
            mark(k, prev_y + slope * (x1 - prev_x));
        }
    };
    // The hot loop stays on the current column; arrays are written when
    // the column changes.
    const double base = static_cast<double>(first_col - 1);
    const double top_rel = static_cast<double>(last_col + 1) - base;
    // Points far outside collapse into one column on either side of the tracked ones. The limits
    // are applied while the value is still a double, because converting one too large for a long
    // is undefined.
    auto column_of = [&](double X) {
        const double rel = X - base;
        const double cl = rel <= 0.0 ? 0.0 : rel >= top_rel ? top_rel : rel;
        return static_cast<long>(cl) + first_col - 1;
    };
    long cur = 0;
    double clo = 0, chi = 0;
    // Folds the axis map and the device scale into one factor and one offset for the hot loops.
    // With p0 = 50, lo = 0, k = 40 and scale 2 these are 80 and 100, so 2.5 gives 300, twice its
    // 150 painter pixels.
    const double k_x = kx.k * scale, k_y = vy.k * scale;
    const double x_off = kx.p0 * scale - kx.lo * k_x, y_off = vy.p0 * scale - vy.lo * k_y;
    // Runs need y values without gaps, as a run is not split at one, and pixels that grow with x,
    // so that each column's points lie side by side.
    if (all_y_finite_ && k_x > 0) {
        // Sorted, finite data: each column is a contiguous run found by a
        // binary search, and its extremes are a plain min/max over it,
        // worked out in parallel groups of runs.
        struct Run {
            // Points i up to but not including j fall in column c. ymn and ymx are in data units
            // and filled in later by the workers.
            std::size_t i, j;
            long c;
            double ymn, ymx;
        };
        std::vector<Run> runs;
        runs.reserve(static_cast<std::size_t>(columns) + 8);
        for (std::size_t i = begin; i < end;) {
            const long c = column_of(xs[i] * k_x + x_off);
            // The data value at which the next column begins. With factor 80 and offset 100,
            // column 300 ends at (301 - 100) / 80 = 2.5125.
            const double x_next = (static_cast<double>(c + 1) - x_off) / k_x;
            // Searching from i + 1 gives each run at least one point, so the loop moves on even
            // when rounding puts x_next at or below the current value.
            const std::size_t j =
                static_cast<std::size_t>(std::lower_bound(xs.begin() + static_cast<long>(i) + 1,
                                                          xs.begin() + static_cast<long>(end), x_next) -
                                         xs.begin());
            runs.push_back(Run{i, j, c, 0.0, 0.0});
            i = j;
        }
        constexpr std::size_t kGroupPoints = std::size_t{1} << 16;
        // Borders between groups, as indices into runs. A group closes once it holds 65536 points
        // or the runs end, so the work is split by points, not by columns of uneven density.
        std::vector<std::size_t> groups{0};
        for (std::size_t r = 0; r < runs.size(); ++r)
            if (runs[r].j - runs[groups.back()].i >= kGroupPoints || r + 1 == runs.size())
                groups.push_back(r + 1);
        numerics::parallel_chunks(groups.size() - 1, [&](std::size_t g) {
            for (std::size_t r = groups[g]; r < groups[g + 1]; ++r) {
                Run& run = runs[r];
                double ymn = ys[run.i], ymx = ys[run.i];
                for (std::size_t t = run.i + 1; t < run.j; ++t) {
                    const double v = ys[t];
                    ymn = v < ymn ? v : ymn;
                    ymx = v > ymx ? v : ymx;
                }
                run.ymn = ymn;
                run.ymx = ymx;
            }
        });
        // Done in order on one thread, because each run is joined to the last point of the one
        // before.
        for (const Run& run : runs) {
            const std::size_t i = run.i, j = run.j;
            const long c = run.c;
            const double ymn = run.ymn, ymx = run.ymx;
            const double X = xs[i] * k_x + x_off;
            const double Y = ys[i] * k_y + y_off;
            if (!have_prev) {
                run_start = c;
                run_end = c;
            } else {
                mark_segment(cur, c, X, Y);
                run_end = std::max(run_end, c);
            }
            const double a = ymn * k_y + y_off, b = ymx * k_y + y_off;
            // k_y is negative on an upward axis, so the smallest data value has the largest pixel
            // value. Taking min and max again holds for both directions.
            mark(c, std::min(a, b));
            mark(c, std::max(a, b));
            cur = c;
            // The next connecting segment starts at the run's last point, not at its extremes.
            prev_x = xs[j - 1] * k_x + x_off;
            prev_y = ys[j - 1] * k_y + y_off;
            have_prev = true;
        }
        flush(run_start, run_end);
        return true;
    }
    // The point-by-point way, for data the runs cannot take. clo and chi gather the current column
    // and are written to the arrays when the column changes.
    for (std::size_t i = begin; i < end; ++i) {
        const double yv = ys[i];
        // A missing y closes the shape here, so that the fill does not bridge the gap.
        if (!all_y_finite_ && !std::isfinite(yv)) {
            if (have_prev)
                mark(cur, clo), mark(cur, chi);
            flush(run_start, run_end);
            have_prev = false;
            run_end = -1;
            continue;
        }
        const double X = xs[i] * k_x + x_off;
        const double Y = yv * k_y + y_off;
        const long c = column_of(X);
        if (have_prev && c == cur) {
            clo = Y < clo ? Y : clo;
            chi = Y > chi ? Y : chi;
            prev_x = X;
            prev_y = Y;
            continue;
        }
        if (!have_prev) {
            run_start = c;
            run_end = c;
        } else {
            mark(cur, clo);
            mark(cur, chi);
            // The segment from the previous point crosses the columns between.
            mark_segment(cur, c, X, Y);
            run_end = std::max(run_end, c);
        }
        cur = c;
        clo = chi = Y;
        prev_x = X;
        prev_y = Y;
        have_prev = true;
    }
    // The last column is still held only in clo and chi, so it has to be written before the final
    // shape is drawn.
    if (have_prev) {
        mark(cur, clo);
        mark(cur, chi);
    }
    flush(run_start, run_end);
    return true;
}

// Draws the markers in one of two ways. Vector devices get real shapes or round dots, and raster
// devices get copies of one prepared stamp. In both, points that share a pixel cell are drawn
// once, which keeps the work bounded by the plot's size rather than by the number of points.
void SeriesPlottable::draw_markers(QCPPainter* painter, double scale, bool vector) const {
    const Array& xs = record_.x();
    const Array& ys = record_.y();
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0)
        return;
    const AxisMap kx(mKeyAxis.data());
    const AxisMap vy(mValueAxis.data());
    const QRect rect = mKeyAxis->axisRect()->rect();
    if (!(rect.width() > 0 && rect.height() > 0))
        return;  // a collapsed plot area shows nothing
    const MarkerShape shape = record_.resolved_marker();
    const double size_px = points_to_pixels(record_.markersize(), dpi_);
    const double edge_px = points_to_pixels(record_.markeredgewidth(), dpi_);
    const QColor face = to_qcolor(record_.resolved_face());
    const QColor edge = to_qcolor(record_.resolved_edge());
    const FillStyle fill = record_.resolved_fillstyle();
    // A marker centred up to its own size outside the plot can still reach into it, so the search
    // range is widened by that much.
    const double margin = size_px;
    const QRectF keep = QRectF(rect).adjusted(-margin, -margin, margin, margin);
    std::size_t begin = 0, end = n;
    if (sorted_) {
        const double lo = mKeyAxis->pixelToCoord(keep.left());
        const double hi = mKeyAxis->pixelToCoord(keep.right());
        // On a reversed axis the left edge has the larger value, hence the min here and the max
        // below.
        begin = static_cast<std::size_t>(
            std::lower_bound(xs.begin(), xs.begin() + static_cast<long>(n), std::min(lo, hi)) - xs.begin());
        end = static_cast<std::size_t>(
            std::upper_bound(xs.begin(), xs.begin() + static_cast<long>(n), std::max(lo, hi)) - xs.begin());
    }
    if (vector) {
        // One marker per pixel of 600 dpi, at the first point met there;
        // later points on that pixel would draw the same picture again.
        const double cell = 600.0 / dpi_;
        const QRectF r(rect);
        const auto cw = static_cast<std::size_t>(std::ceil(r.width() * cell)) + 2;
        const auto ch = static_cast<std::size_t>(std::ceil(r.height() * cell)) + 2;
        std::vector<bool> met(cw * ch, false);
        // Whole fills as one path each (fill and edge in one step); half
        // fills keep their clipped fill.
        const bool whole = fill == FillStyle::full || fill == FillStyle::none || marker_is_line_art(shape);
        const QPainterPath unit = marker_pixels(shape, size_px);
        // Whole markers share one pen and brush, so these are set once before the loop.
        if (whole) {
            QPen pen(edge, edge_px);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setCapStyle(Qt::FlatCap);
            const bool stroke = edge.alpha() > 0 && edge_px > 0;
            const bool filled = !marker_is_line_art(shape) && fill != FillStyle::none && face.alpha() > 0;
            painter->setPen(stroke ? pen : QPen(Qt::NoPen));
            painter->setBrush(filled ? QBrush(face) : QBrush(Qt::NoBrush));
        }
        // In PDF an opaque disc of one colour is a round dot: a zero-length
        // line with round caps as wide as the disc, a tenth of the text of
        // its path.
        const bool round = shape == MarkerShape::circle || shape == MarkerShape::point;
        const bool one_colour = edge == face || !(edge.alpha() > 0 && edge_px > 0);
        // A dot can carry only one colour and no separate edge, so a marker qualifies only if it
        // is opaque, fully filled and its edge is absent or the same as the face.
        const bool dots = whole && round && fill == FillStyle::full && face.alpha() == 255 && one_colour &&
                          painter->paintEngine() != nullptr &&
                          painter->paintEngine()->type() == QPaintEngine::Pdf;
        QVector<QPointF> at;
        for (std::size_t i = begin; i < end; ++i) {
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
                continue;
            const QPointF c(kx(xs[i]), vy(ys[i]));
            // Here only markers centred inside the plot are drawn, and they are drawn whole.
            if (!rect.contains(c.toPoint()))
                continue;
            const auto gx =
                static_cast<std::size_t>(std::clamp((c.x() - r.left()) * cell, 0.0, double(cw - 1)));
            const auto gy =
                static_cast<std::size_t>(std::clamp((c.y() - r.top()) * cell, 0.0, double(ch - 1)));
            if (met[gy * cw + gx])
                continue;
            met[gy * cw + gx] = true;
            if (dots) {
                at.push_back(c);
            } else if (shape == MarkerShape::pixel) {
                painter->fillRect(QRectF(c.x() - 0.5, c.y() - 0.5, 1, 1), face);
            } else if (whole) {
                painter->drawPath(unit.translated(c));
            } else {
                painter->save();
                painter->translate(c);
                paint_marker(*painter, shape, size_px, edge_px, face, edge, fill);
                painter->restore();
            }
        }
        if (dots && !at.isEmpty()) {
            const double radius = (shape == MarkerShape::circle ? 0.5 : 0.25) * size_px;
            // The edge is stroked along the outline, half inside and half outside, so it adds its
            // full width to the diameter. With size 6 and edge 1, a circle becomes a dot 7 wide
            // and a point one 4 wide.
            const double width = 2 * radius + (edge.alpha() > 0 && edge_px > 0 ? edge_px : 0.0);
            painter->setPen(QPen(face, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            constexpr qsizetype kBatch = 4096;
            // 10000 dots go out as 4096, 4096 and 1808.
            for (qsizetype k = 0; k < at.size(); k += kBatch)
                painter->drawPoints(at.constData() + k, static_cast<int>(std::min(kBatch, at.size() - k)));
        }
        return;
    }
    // One stamp per device pixel: later points on the same pixel would draw
    // the same picture again.
    const Stamp& stamp = marker_stamp(shape, size_px, edge_px, face, edge, fill, scale);
    // The size of a grid of device pixels over the widened plot area. Each marker position comes
    // back as one index into it: with w = 1000, index 5003 is column 3 of row 5.
    const int w = static_cast<int>(std::ceil(keep.width() * scale)) + 2;
    const int h = static_cast<int>(std::ceil(keep.height() * scale)) + 2;
    const double left = keep.left(), right = keep.right(), top = keep.top(), bottom = keep.bottom();
    const MarkerView view{kx.lo, kx.p0, kx.k, vy.lo, vy.p0, vy.k, left, top, right, bottom, scale};
    const std::vector<std::uint32_t>& pixels =
        marker_pixels_of(record_.shared_x(), record_.shared_y(), begin, end, view, w, h);
    const auto width = static_cast<std::uint32_t>(w);
    const QTransform t = painter->deviceTransform();
    // Blending straight into device pixels is right only if one grid cell is one device pixel.
    // That requires a transform of plain scale and shift, equal to scale on both axes, and no view
    // transform. Anything else goes through drawPixmap below.
    if (!painter->viewTransformEnabled() && t.type() <= QTransform::TxScale &&
        std::abs(t.m11() - scale) <= 1e-12 * scale && std::abs(t.m22() - scale) <= 1e-12 * scale) {
        // Device pixels: the stamps' drawn parts where the pixmap would fall.
        const double ox = left * scale + t.dx() - stamp.side / 2.0 + stamp.x0;
        const double oy = top * scale + t.dy() - stamp.side / 2.0 + stamp.y0;
        std::vector<QPoint> at;
        at.reserve(pixels.size());
        for (const std::uint32_t idx : pixels)
            at.emplace_back(static_cast<int>(std::floor(ox + static_cast<double>(idx % width) + 0.5)),
                            static_cast<int>(std::floor(oy + static_cast<double>(idx / width) + 0.5)));
        // The layer spans no more than the clip (the plot area); the painter
        // clips it exactly when it is drawn.
        const QRect clip = painter->hasClipping() ? t.mapRect(painter->clipBoundingRect()).toAlignedRect()
                                                  : QRect(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21);
        // On false nothing has been painted, and the loop below draws the same stamps one at a
        // time.
        if (draw_stamps(*painter, stamp, at, clip))
            return;
    }
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing would blur the prepared stamps when they fall between pixels. The painter's own
    // setting is put back after the loop.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const std::uint32_t idx : pixels) {
        const double dx = static_cast<double>(idx % width);
        const double dy = static_cast<double>(idx / width);
        painter->drawPixmap(QPointF(left + dx / scale - stamp.half, top + dy / scale - stamp.half),
                            stamp.pixmap);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void SeriesPlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    draw_line_icon(*painter, record_, rect, dpi_);
}

// ---- error bars ---------------------------------------------------------

ErrorBarPlottable::ErrorBarPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const ErrorBarRecord& record,
                                     double dpi)
    : QCPAbstractPlottable(key_axis, value_axis), record_(record), dpi_(dpi) {
    setSelectable(QCP::stNone);
    setAntialiased(false);
}

namespace {

// The shorter array decides. A missing array gives 0, which stops the callers before they
// dereference it.
std::size_t bar_count(const ErrorBarRecord& r) {
    if (!r.x || !r.y)
        return 0;
    return std::min(r.x->size(), r.y->size());
}

// A single value serves all points. A missing list, or one too short for index i, gives NaN, which
// callers take as no bar.
double err_at(const SharedArray& e, std::size_t i) {
    if (!e || e->empty())
        return std::numeric_limits<double>::quiet_NaN();
    return e->size() == 1 ? (*e)[0] : (i < e->size() ? (*e)[i] : std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

namespace {

// The extent of points with their bars in one direction.
QCPRange bar_extent(const SharedArray& pos, const SharedArray& err, std::size_t n, bool& found) {
    found = false;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = (*pos)[i];
        // A missing error counts as 0, so the point itself still takes part in the range. A
        // negative error counts by its size: 3 with -0.5 covers 2.5 to 3.5.
        double e = err_at(err, i);
        if (!std::isfinite(e))
            e = 0;
        if (!std::isfinite(v))
            continue;
        // A bar past the end of the doubles reaches that end.
        lo = std::min(lo, within_doubles(v - std::abs(e)));
        hi = std::max(hi, within_doubles(v + std::abs(e)));
        found = true;
    }
    return found ? QCPRange(lo, hi) : QCPRange();
}

}  // namespace

QCPRange ErrorBarPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
    return bar_extent(record_.x, record_.xerr, bar_count(record_), found);
}

QCPRange ErrorBarPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
    return bar_extent(record_.y, record_.yerr, bar_count(record_), found);
}

// Vector devices get each bar as separate lines, while raster devices get merged rectangles, so
// that millions of overlapping bars cost little to paint. drawn_segments_ holds the number of
// lines or rectangles painted, and 0 if drawing stopped early.
void ErrorBarPlottable::draw(QCPPainter* painter) {
    const std::size_t n = bar_count(record_);
    drawn_segments_ = 0;
    if (n == 0)
        return;
    const AxisMap kx(mKeyAxis.data());
    const AxisMap vy(mValueAxis.data());
    const QRectF rect(mKeyAxis->axisRect()->rect());
    const double scale = device_scale_of(painter);
    const bool vector = is_vector_device(painter);
    const QColor colour = to_qcolor(record_.color.resolve());
    const double bar_w = points_to_pixels(record_.linewidth, dpi_);
    const double cap_half = points_to_pixels(record_.capsize, dpi_);
    const double cap_w = points_to_pixels(record_.capthick, dpi_);
    // Points slightly outside the plot are kept, because their caps can still reach into it.
    const QRectF keep = rect.adjusted(-cap_half - 2, -cap_half - 2, cap_half + 2, cap_half + 2);

    if (vector) {
        // Every bar and cap as it is, clipped here (SVG drops clipping).
        QVector<QLineF> lines;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = (*record_.x)[i], y = (*record_.y)[i];
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            const double px = kx(x), py = vy(y);
            const double ey = err_at(record_.yerr, i), ex = err_at(record_.xerr, i);
            if (std::isfinite(ey)) {
                const double y0 = vy(y - ey), y1 = vy(y + ey);
                lines.push_back(QLineF(px, y0, px, y1));
                if (cap_half > 0)
                    for (double yc : {y0, y1})
                        lines.push_back(QLineF(px - cap_half, yc, px + cap_half, yc));
            }
            if (std::isfinite(ex)) {
                const double x0 = kx(x - ex), x1 = kx(x + ex);
                lines.push_back(QLineF(x0, py, x1, py));
                if (cap_half > 0)
                    for (double xc : {x0, x1})
                        lines.push_back(QLineF(xc, py - cap_half, xc, py + cap_half));
            }
        }
        QVector<QLineF> clipped;
        for (const QLineF& l : lines) {
            QPointF a = l.p1(), b = l.p2();
            if (clip_segment(a, b, rect))
                clipped.push_back(QLineF(a, b));
        }
        QPen pen(colour, bar_w);
        // Flat ends make a bar stop exactly at its error value instead of half a line width past
        // it.
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        painter->drawLines(clipped);
        drawn_segments_ = static_cast<int>(clipped.size());
        return;
    }

    if (!(rect.width() > 0 && rect.height() > 0))
        return;  // a collapsed plot area shows nothing
    // Raster: bars and caps per device column (vertical) or row
    // (horizontal), merged where they overlap, filled as rectangles.
    const long c0 = static_cast<long>(std::floor(keep.left() * scale));
    const long c1 = static_cast<long>(std::ceil(keep.right() * scale));
    const long r0 = static_cast<long>(std::floor(keep.top() * scale));
    const long r1 = static_cast<long>(std::ceil(keep.bottom() * scale));
    if (c1 < c0 || r1 < r0)
        return;  // a canvas too small for its margins has no plot area
    using Spans = std::vector<std::pair<double, double>>;
    const auto cols = static_cast<std::size_t>(c1 - c0 + 1);
    const auto rows = static_cast<std::size_t>(r1 - r0 + 1);
    const double bw = bar_w * scale, cw = cap_w * scale, ch = cap_half * scale;
    // Merges spans [a, b] that overlap or come within a pixel, in place.
    // Merging part of the spans first gives the same result, so the lists
    // are merged as they grow and never hold one entry per point, and the
    // points are taken in pieces on the pool whose lists are joined after.
    auto compact = [](Spans& spans) {
        if (spans.size() < 2)
            return;
        // After sorting by start, one pass is enough. Spans 0-4, 5-9 and 12-13 become 0-9 and
        // 12-13, since 5 is within a pixel of 4 while 12 is too far from 9.
        std::sort(spans.begin(), spans.end());
        std::size_t out = 0;
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (spans[k].first <= spans[out].second + 1.0) {
                spans[out].second = std::max(spans[out].second, spans[k].second);
                continue;
            }
            spans[++out] = spans[k];
        }
        spans.resize(out + 1);
    };
    // One list of spans per device column for vertical bars and their caps, and one per row for
    // horizontal ones.
    struct Lists {
        std::vector<Spans> vbars, vcaps, hbars, hcaps;
    };
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::vector<Lists> parts(std::max<std::size_t>(1, (n + kPiece - 1) / kPiece));
    numerics::parallel_chunks(parts.size(), [&](std::size_t piece) {
        // Each piece fills lists of its own, so the workers share nothing while they collect.
        Lists& l = parts[piece];
        l.vbars.resize(cols);
        l.vcaps.resize(cols);
        l.hbars.resize(rows);
        l.hcaps.resize(rows);
        // A list is merged whenever it reaches its limit; one that stays long
        // after merging gets a doubled limit, so each point is merged O(log) times.
        std::vector<std::size_t> vlim(cols * 2, 32), hlim(rows * 2, 32);
        auto push = [&](Spans& spans, std::size_t& limit, double a, double b) {
            spans.emplace_back(a, b);
            if (spans.size() < limit)
                return;
            compact(spans);
            // If merging a list at limit 32 leaves 20 spans, the limit rises to 64; if it leaves
            // 10, it stays. Without the rise, a list that cannot shrink would be sorted again
            // after almost every point.
            if (spans.size() * 2 > limit)
                limit *= 2;
        };
        const std::size_t from = piece * kPiece, to = std::min(n, from + kPiece);
        for (std::size_t i = from; i < to; ++i) {
            const double x = (*record_.x)[i], y = (*record_.y)[i];
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            const double px = kx(x) * scale, py = vy(y) * scale;
            const double ey = err_at(record_.yerr, i);
            // Only the column is tested. A point above or below the plot stays, because its bar
            // may still reach in. The test also keeps the column index within the lists.
            if (std::isfinite(ey) && px >= c0 && px < c1) {
                const std::size_t c = static_cast<std::size_t>(static_cast<long>(px) - c0);
                const double y0 = vy(y - ey) * scale, y1 = vy(y + ey) * scale;
                push(l.vbars[c], vlim[2 * c], std::min(y0, y1), std::max(y0, y1));
                if (cap_half > 0) {
                    // A cap is stored as its thickness around the bar's end. Its length across the
                    // bar is the same for all and is added when the rectangles are made.
                    push(l.vcaps[c], vlim[2 * c + 1], y0 - cw / 2, y0 + cw / 2);
                    push(l.vcaps[c], vlim[2 * c + 1], y1 - cw / 2, y1 + cw / 2);
                }
            }
            const double ex = err_at(record_.xerr, i);
            if (std::isfinite(ex) && py >= r0 && py < r1) {
                const std::size_t r = static_cast<std::size_t>(static_cast<long>(py) - r0);
                const double x0 = kx(x - ex) * scale, x1 = kx(x + ex) * scale;
                push(l.hbars[r], hlim[2 * r], std::min(x0, x1), std::max(x0, x1));
                if (cap_half > 0) {
                    push(l.hcaps[r], hlim[2 * r + 1], x0 - cw / 2, x0 + cw / 2);
                    push(l.hcaps[r], hlim[2 * r + 1], x1 - cw / 2, x1 + cw / 2);
                }
            }
        }
    });
    // The pieces' lists joined into the first piece's, a group of columns
    // (then rows) at a time.
    Lists& all = parts[0];
    constexpr std::size_t kGroup = 256;
    const std::size_t lines = cols + rows;
    numerics::parallel_chunks((lines + kGroup - 1) / kGroup, [&](std::size_t g) {
        for (std::size_t line = g * kGroup; line < std::min(lines, (g + 1) * kGroup); ++line) {
            const bool col = line < cols;
            const std::size_t at = col ? line : line - cols;
            for (auto member : {col ? &Lists::vbars : &Lists::hbars, col ? &Lists::vcaps : &Lists::hcaps}) {
                Spans& into = (all.*member)[at];
                // Starts at 1 because the first piece's list is the one being added to.
                for (std::size_t k = 1; k < parts.size(); ++k) {
                    const Spans& more = (parts[k].*member)[at];
                    into.insert(into.end(), more.begin(), more.end());
                }
                compact(into);
            }
        }
    });
    const std::vector<Spans>& vbars = all.vbars;
    const std::vector<Spans>& vcaps = all.vcaps;
    const std::vector<Spans>& hbars = all.hbars;
    const std::vector<Spans>& hcaps = all.hcaps;
    QVector<QRectF> rects;
    for (std::size_t c = 0; c < vbars.size(); ++c) {
        // The middle of the device column. With c0 = 40, column 10 and a bar 1 wide, the rectangle
        // runs from 50 to 51 and fills exactly that column. Dividing by scale returns to painter
        // units.
        const double xc = static_cast<double>(c0 + static_cast<long>(c)) + 0.5;
        for (const auto& [a, b] : vbars[c])
            rects.push_back(QRectF((xc - bw / 2) / scale, a / scale, bw / scale, (b - a) / scale));
        for (const auto& [a, b] : vcaps[c])
            rects.push_back(QRectF((xc - ch) / scale, a / scale, 2 * ch / scale, (b - a) / scale));
    }
    for (std::size_t r = 0; r < hbars.size(); ++r) {
        const double yc = static_cast<double>(r0 + static_cast<long>(r)) + 0.5;
        for (const auto& [a, b] : hbars[r])
            rects.push_back(QRectF(a / scale, (yc - bw / 2) / scale, (b - a) / scale, bw / scale));
        for (const auto& [a, b] : hcaps[r])
            rects.push_back(QRectF(a / scale, (yc - ch) / scale, (b - a) / scale, 2 * ch / scale));
    }
    // An outline would widen the rectangles, whose size already includes the line width.
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRects(rects);
    drawn_segments_ = static_cast<int>(rects.size());
}

// ---- bars ---------------------------------------------------------------

BarsPlottable::BarsPlottable(QCPAxis* key_axis, QCPAxis* value_axis, const BarRecord& record, double dpi)
    : QCPAbstractPlottable(key_axis, value_axis), record_(record), dpi_(dpi) {
    setSelectable(QCP::stNone);
}

QCPRange BarsPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
    found = false;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < record_.left.size() && i < record_.width.size(); ++i) {
        lo = std::min(lo, record_.left[i]);
        hi = std::max(hi, record_.left[i] + record_.width[i]);
        found = true;
    }
    return found ? QCPRange(lo, hi) : QCPRange();
}

// Starts at 0, where the bars stand, so the baseline is always part of the range. Heights 3 and 7
// give 0 to 7, and -2 and 5 give -2 to 5. A NaN height changes neither limit.
QCPRange BarsPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
    found = !record_.height.empty();
    double hi = 0.0, lo = 0.0;
    for (double h : record_.height) {
        hi = std::max(hi, h);
        lo = std::min(lo, h);
    }
    return found ? QCPRange(lo, hi) : QCPRange();
}

void BarsPlottable::draw(QCPPainter* painter) {
    // Lists of unequal length are cut to the shortest, so an incomplete bar is not drawn.
    const std::size_t n = std::min({record_.left.size(), record_.width.size(), record_.height.size()});
    QPen pen(to_qcolor(record_.edgecolor.resolve()), points_to_pixels(record_.linewidth, dpi_));
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(to_qcolor(record_.facecolor.resolve()));
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = mKeyAxis->coordToPixel(record_.left[i]);
        const double x1 = mKeyAxis->coordToPixel(record_.left[i] + record_.width[i]);
        const double y0 = mValueAxis->coordToPixel(0.0);
        const double y1 = mValueAxis->coordToPixel(record_.height[i]);
        // Pixels grow downward and a height may be negative, so the corners can come in either
        // order; normalized makes width and height positive.
        painter->drawRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized());
    }
}

void BarsPlottable::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
    painter->setPen(QPen(to_qcolor(record_.edgecolor.resolve()), 1));
    painter->setBrush(to_qcolor(record_.facecolor.resolve()));
    // Set in by 2 units on each side, so the outline stays inside the legend's space.
    painter->drawRect(rect.adjusted(2, 2, -2, -2));
}

}  // namespace pravix::plot
