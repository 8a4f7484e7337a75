/*
 * Turns QPainter calls into PGF commands, gathered as text in the engine. Starting a painter
 * writes the picture's head, state changes are remembered by the engine, and each draw call turns
 * its shape or text into commands using the state held at that moment. Points go through the
 * current transform, and y is then counted from the bottom, since PGF's y axis points up. A clip
 * is a scope left open across draw calls, so it has to be closed before the picture is. The text
 * is complete only after the painter has ended, and a new painter starts it afresh.
 */
#include "plot/pgf_device.hpp"

#include <cmath>

#include <QPaintEngine>
#include <QPainterPath>
#include <QTextItem>

#include "core/text/number_text.hpp"
#include "plot/math_text.hpp"
#include "plot/pgf_engine_type.hpp"

namespace pravix::plot {

namespace {

// Writes a number with four decimals. Non-finite values become 0, because TeX cannot read them as
// a length. Values below half of the last decimal are set to plain zero first, so -0.00003 leaves
// no minus sign in front of a zero.
std::string n(double v) {
    if (!std::isfinite(v))
        v = 0.0;
    if (std::abs(v) < 5e-5)
        v = 0.0;
    return num::fixed(v, 4);
}

}  // namespace

// Walks the bytes once, with in_math telling which rules apply. If has_math finds no math, a
// dollar sign is an ordinary character and is escaped like the others. With math present, 5%_$x_1$
// becomes 5\%\_$x_1$: the underscore is escaped outside the dollars and kept inside them.
std::string tex_text(const std::string& text) {
    std::string out;
    bool math = MathText::has_math(text);
    bool in_math = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A dollar already escaped by the writer is a literal sign, so it must not switch math on.
        // Both characters are consumed here; otherwise the backslash would come out as
        // \textbackslash.
        if (math && c == '\\' && i + 1 < text.size() && text[i + 1] == '$' && !in_math) {
            out += "\\$";
            ++i;
            continue;
        }
        if (math && c == '$') {
            in_math = !in_math;
            out += c;
            continue;
        }
        if (in_math) {
            // TeX's comment, parameter and alignment characters break the
            // picture even in math; escape the bare ones.
            if ((c == '%' || c == '#' || c == '&') && (i == 0 || text[i - 1] != '\\'))
                out += '\\';
            out += c;
            continue;
        }
        switch (c) {
            // Doubling the backslash would give TeX's line break, so a command is used. The empty
            // group ends the command's name, so a letter that follows is not read as part of it.
            case '\\':
                out += "\\textbackslash{}";
                break;
            case '{':
            case '}':
            case '%':
            case '#':
            case '&':
            case '_':
                out += '\\';
                out += c;
                break;
            case '$':
                out += "\\$";
                break;
            case '^':
                out += "\\^{}";
                break;
            case '~':
                out += "\\textasciitilde{}";
                break;
            case '\n':
                out += "\\\\";
                break;
            case '\xe2':
                // The minus sign of tick labels, for engines without Unicode input.
                if (text.compare(i, 3, "\xe2\x88\x92") == 0) {
                    // The loop's own step passes the first byte of the sign, and this skips the
                    // other two.
                    out += "\\ensuremath{-}";
                    i += 2;
                } else {
                    // Many three-byte UTF-8 characters start with this byte. Those other than the
                    // minus sign pass through byte by byte.
                    out += c;
                }
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Keeps its own copy of the pen, brush, font and transform, because Qt reports only what has
// changed since the last call. Claiming all features makes QPainter hand over shapes
// untransformed, so every draw method maps its points itself.
class PgfEngine : public QPaintEngine {
public:
    explicit PgfEngine(QSizeF size) : QPaintEngine(QPaintEngine::AllFeatures), size_(size) {}

    std::string out;

    // Assigns rather than appends, so painting the device again replaces the earlier picture. The
    // percent sign at each line end stops TeX from reading the line break as a space inside the
    // picture.
    bool begin(QPaintDevice*) override {
        out =
            "%% Creator: Pravix\n%% PGF picture; needs \\usepackage{pgf}\n\\begingroup%\n\\makeatletter%\n"
            "\\providecommand{\\mathdefault}[1]{#1}%\n\\begin{pgfpicture}%\n\\pgfpathrectangle{"
            "\\pgfpointorigin}{\\pgfqpoint{" +
            n(size_.width()) + "bp}{" + n(size_.height()) +
            "bp}}%\n\\pgfusepath{use as bounding box, clip}%\n";
        clip_open_ = false;
        return true;
    }

    // The clip scope lies inside the picture environment, so it must be closed first for the two
    // to nest.
    bool end() override {
        close_clip();
        out += "\\end{pgfpicture}%\n\\makeatother%\n\\endgroup%\n";
        return true;
    }

    void updateState(const QPaintEngineState& state) override {
        const QPaintEngine::DirtyFlags f = state.state();
        if (f & DirtyTransform)
            transform_ = state.transform();
        if (f & DirtyPen)
            pen_ = state.pen();
        if (f & DirtyBrush)
            brush_ = state.brush();
        if (f & DirtyFont)
            font_ = state.font();
        if (f & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
            // PGF can only narrow a clip, and a clip lasts until its scope ends. A changed clip
            // therefore ends the old scope and opens a new one, which then surrounds the draw
            // calls that follow.
            close_clip();
            if (state.isClipEnabled() && f & (DirtyClipPath | DirtyClipRegion)) {
                QPainterPath clip;
                if (f & DirtyClipPath) {
                    clip = state.clipPath();
                } else {
                    clip.addRegion(state.clipRegion());
                }
                // The transform was refreshed at the top of this method, so a transform and a clip
                // that arrive together are combined correctly.
                clip = transform_.map(clip);
                if (!clip.isEmpty())
                    open_clip(clip);
            }
        }
    }

    // Each path gets its own scope, so its colours, width, dashes and opacity end with it. A fully
    // transparent pen or brush counts as none, and with neither nothing is written.
    void drawPath(const QPainterPath& path) override {
        const bool stroke = pen_.style() != Qt::NoPen && pen_.color().alpha() > 0;
        const bool fill = brush_.style() != Qt::NoBrush && brush_.color().alpha() > 0;
        if (!stroke && !fill)
            return;
        out += "\\begin{pgfscope}%\n";
        if (fill)
            set_colour("fill", brush_.color());
        if (stroke) {
            set_colour("stroke", pen_.color());
            // The pen width is in the painter's units and has to follow the transform. Qt uses
            // width 0 for a hairline, which is written here as 0.5bp.
            const double w = pen_.widthF() * scale();
            out += "\\pgfsetlinewidth{" + n(w > 0 ? w : 0.5) + "bp}%\n";
            out += pen_.capStyle() == Qt::FlatCap    ? "\\pgfsetbuttcap%\n"
                   : pen_.capStyle() == Qt::RoundCap ? "\\pgfsetroundcap%\n"
                                                     : "\\pgfsetrectcap%\n";
            out += pen_.joinStyle() == Qt::RoundJoin   ? "\\pgfsetroundjoin%\n"
                   : pen_.joinStyle() == Qt::BevelJoin ? "\\pgfsetbeveljoin%\n"
                                                       : "\\pgfsetmiterjoin%\n";
            if (pen_.style() != Qt::SolidLine) {
                out += "\\pgfsetdash{";
                // Qt gives dash lengths in multiples of the pen width, while PGF wants lengths.
                // With w = 2 the pattern 4, 2 becomes {8bp}{4bp}, each number written with four
                // decimals.
                for (double d : pen_.dashPattern()) {
                    out += '{';
                    out += n(d * w);
                    out += "bp}";
                }
                out += "}{0bp}%\n";
            }
        }
        write_path(transform_.map(path));
        out += std::string("\\pgfusepath{") +
               (fill && stroke ? "fill,stroke"
                : fill         ? "fill"
                               : "stroke") +
               "}%\n\\end{pgfscope}%\n";
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count < 2)
            return;
        QPainterPath p;
        p.moveTo(points[0]);
        for (int i = 1; i < count; ++i)
            p.lineTo(points[i]);
        if (mode != PolylineMode) {
            p.closeSubpath();
            drawPath(p);
        } else {
            // drawPath would fill an open line as if it were closed, so the brush is taken away
            // for this call. It must be put back, as updateState sets it again only when it
            // changes.
            const QBrush saved = brush_;
            brush_ = Qt::NoBrush;
            drawPath(p);
            brush_ = saved;
        }
    }

    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        QVector<QPointF> f;
        for (int i = 0; i < count; ++i)
            f.push_back(points[i]);
        drawPolygon(f.data(), count, mode);
    }

    // Writes the text as TeX source at its left baseline point, which is also where Qt places it.
    // The angle comes from the transform and changes sign, because Qt turns clockwise on its
    // downward y axis and PGF anticlockwise. A painter turned by -90 degrees therefore writes
    // rotate=90.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const std::string text = item.text().toStdString();
        if (text.empty())
            return;
        const QPointF at = transform_.map(p);
        const double angle = std::atan2(transform_.m12(), transform_.m11()) * 180.0 / 3.14159265358979323846;
        // pixelSize is -1 for a font sized in points, which selects the second branch. At 72 dpi
        // both give the same unit.
        const double size = std::max(1.0, item.font().pixelSize() > 0 ? item.font().pixelSize() * scale()
                                                                      : item.font().pointSizeF() * scale());
        set_colour("text", pen_.color());
        out += "\\pgftext[left,base,x=" + n(at.x()) + "bp,y=" + n(size_.height() - at.y()) + "bp" +
               (std::abs(angle) > 1e-9 ? ",rotate=" + n(-angle) : std::string()) +
               "]{\\color{textcolor}\\fontsize{" + n(size) + "}{" + n(size * 1.2) + "}\\selectfont " +
               tex_text(text) + "}%\n";
    }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {
        // Pictures are not part of our figures' vector output.
    }

    Type type() const override { return kPgfEngineType; }

private:
    // The square root of the area factor gives one length factor for any transform: scaling by 2
    // and 8 gives 4, and a rotation or mirroring gives 1.
    double scale() const { return std::sqrt(std::abs(transform_.determinant())); }

    // Defines a colour named after its use. For stroke and fill it is also selected; for text the
    // caller names it in its own command. Opacity is written only below 1, which relies on the
    // surrounding scope to restore full opacity afterwards.
    void set_colour(const char* what, const QColor& c) {
        out += std::string("\\definecolor{") + what + "color}{rgb}{" + n(c.redF()) + "," + n(c.greenF()) +
               "," + n(c.blueF()) + "}%\n";
        if (std::string_view(what) == "stroke") {
            out += "\\pgfsetstrokecolor{strokecolor}%\n";
            if (c.alphaF() < 1)
                out += "\\pgfsetstrokeopacity{" + n(c.alphaF()) + "}%\n";
        } else if (std::string_view(what) == "fill") {
            out += "\\pgfsetfillcolor{fillcolor}%\n";
            if (c.alphaF() < 1)
                out += "\\pgfsetfillopacity{" + n(c.alphaF()) + "}%\n";
        }
    }

    // Expects points already mapped to the page and flips y: on a page 200 high, y = 30 is written
    // as 170.
    void write_path(const QPainterPath& path) {
        const double h = size_.height();
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            auto pt = [&](const QPainterPath::Element& el) {
                return "\\pgfqpoint{" + n(el.x) + "bp}{" + n(h - el.y) + "bp}";
            };
            if (e.isMoveTo()) {
                out += "\\pgfpathmoveto{" + pt(e) + "}%\n";
            } else if (e.isLineTo()) {
                out += "\\pgfpathlineto{" + pt(e) + "}%\n";
            } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
                // Qt stores a cubic curve as three elements in a row, two control points and the
                // end point. All three are written at once and the two extra ones skipped.
                out += "\\pgfpathcurveto{" + pt(e) + "}{" + pt(path.elementAt(i + 1)) + "}{" +
                       pt(path.elementAt(i + 2)) + "}%\n";
                i += 2;
            }
        }
    }

    void open_clip(const QPainterPath& clip) {
        out += "\\begin{pgfscope}%\n";
        write_path(clip);
        out += "\\pgfusepath{clip}%\n";
        clip_open_ = true;
    }

    // Does nothing without an open scope, so a clip change and the end of the picture can both
    // call it.
    void close_clip() {
        if (!clip_open_)
            return;
        out += "\\end{pgfscope}%\n";
        clip_open_ = false;
    }

    QSizeF size_;
    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    QFont font_;
    bool clip_open_ = false;
};

PgfDevice::PgfDevice(QSizeF size_pt) : size_(size_pt), engine_(std::make_unique<PgfEngine>(size_pt)) {}
// Defined here because destroying the engine needs the full PgfEngine type, which the header only
// declares.
PgfDevice::~PgfDevice() = default;

QPaintEngine* PgfDevice::paintEngine() const {
    return engine_.get();
}

const std::string& PgfDevice::text() const {
    return engine_->out;
}

int PgfDevice::metric(PaintDeviceMetric m) const {
    switch (m) {
        case PdmWidth:
            return static_cast<int>(std::ceil(size_.width()));
        case PdmHeight:
            return static_cast<int>(std::ceil(size_.height()));
        case PdmWidthMM:
            return static_cast<int>(std::lround(size_.width() / 72.0 * 25.4));
        case PdmHeightMM:
            return static_cast<int>(std::lround(size_.height() / 72.0 * 25.4));
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

}  // namespace pravix::plot
