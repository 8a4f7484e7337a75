#pragma once
// Math text: the parts of a label between unescaped "$" signs are laid out
// as boxes (italic letters, upright functions, scripts, fractions, roots,
// symbols) and drawn as painter paths, so they stay vector in PDF and SVG.
// A line with an odd number of "$" is drawn literally.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace pravix::plot {

struct MathNode;

class MathText {
public:
    // Parses every line of `text`. Throws ValueError on a math error: its
    // text starts with a line break, its second line is the failing source
    // line, and it holds "ParseException".
    static MathText parse(std::string_view text);
    // The text as it stands, every "$" and backslash shown.
    static MathText literal(std::string_view text);
    // As parse, for validating a label when it is set.
    static void validate(std::string_view text);
    // True when some line holds math (an even, non-zero number of "$").
    static bool has_math(std::string_view text);

    MathText();
    ~MathText();
    MathText(const MathText&);
    MathText& operator=(const MathText&);
    MathText(MathText&&) noexcept;
    MathText& operator=(MathText&&) noexcept;

    // The outline of the text at a font size in pixels: origin at the left
    // end of the first line's baseline, y down; lines 1.2 sizes apart.
    QPainterPath path(double pixel_size, bool bold = false) const;
    // Ink-free layout box (advance widths, ascent and descent) in pixels,
    // same origin as path().
    QRectF layout_rect(double pixel_size) const;

    const std::string& source() const { return source_; }

private:
    std::string source_;
    std::vector<std::vector<std::shared_ptr<MathNode>>> lines_;  // per line: segments
};

enum class HAlign { left, center, right };
enum class VAlign { baseline, bottom, center, top };

// Draws `text` (math text between "$") with its anchor at `anchor`
// (pixels), rotated by `rotation_deg` counter-clockwise. Never throws: a
// text that does not parse is drawn literally. On the PGF device the source
// text goes through as text, so LaTeX sets the math.
void draw_text(QPainter& painter, std::string_view text, QPointF anchor, double pixel_size,
               HAlign h = HAlign::left, VAlign v = VAlign::baseline, double rotation_deg = 0.0,
               bool bold = false);
// The text broken into lines at its spaces (never inside math) so that
// each line is at most `max_width` pixels wide where a break allows it.
std::string wrap_text(std::string_view text, double pixel_size, double max_width);

// A face the graph's text is drawn in, and the Debian package that has it.
struct FontFace {
    std::string name;  // "DejaVu Sans Oblique"
    std::string package;
};
// The faces that the font database lacks; their text is drawn in a
// substitute face. The first call from the drawing logs each one once.
std::vector<FontFace> missing_font_faces();

// The box draw_text fills for the same arguments (unrotated), relative to
// the anchor.
QRectF text_rect(std::string_view text, double pixel_size, HAlign h = HAlign::left,
                 VAlign v = VAlign::baseline);

}  // namespace pravix::plot
