/*
 * Translates the texts and numbers that describe a plot's look into values ready for drawing:
 * colours, line styles, markers and fill styles. Colour input of either kind ends in one of the
 * two parse_colour overloads, the text one trying the notations in a fixed order and passing
 * number tuples on to the other. Markers go in two steps, from a code to a MarkerShape with
 * parse_marker and from there to an outline with marker_path. Unknown input is reported by
 * throwing ValueError, and the is_ checks for colours, line styles and markers run the parser and
 * catch that, so a check cannot disagree with its parser. The functions keep no state between
 * calls.
 */
#include "plot/style.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include <QColor>
#include <QString>
#include <QTransform>

#include "core/text/errors.hpp"
#include "core/text/number_text.hpp"

namespace pravix::plot {

namespace {

// Works byte by byte. The cast to unsigned char matters because tolower is undefined for negative
// values, which bytes of non-ASCII text can be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Being noreturn, it can end a function that returns a value, as it does in parse_colour_text.
[[noreturn]] void bad_colour(std::string_view text) {
    throw ValueError("Invalid RGBA argument: '" + std::string(text) + "'");
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns nullopt both for text without a leading # and for a malformed # form; parse_colour_text
// tells the two apart afterwards.
std::optional<Rgba> parse_hex(std::string_view t) {
    if (t.empty() || t[0] != '#')
        return std::nullopt;
    std::string_view d = t.substr(1);
    for (char c : d)
        if (hex_digit(c) < 0)
            return std::nullopt;
    // Two digits form one byte: "80" is 8 * 16 + 0 = 128, so 128 / 255. The index is not checked,
    // hence the size tests before each use.
    auto pair = [&](std::size_t i) { return (hex_digit(d[i]) * 16 + hex_digit(d[i + 1])) / 255.0; };
    // A single digit stands for itself doubled, since 17 * d equals 16 * d + d: "f" gives 255 and
    // "8" gives 136, the same as "88".
    auto single = [&](std::size_t i) { return (hex_digit(d[i]) * 17) / 255.0; };
    if (d.size() == 6)
        return Rgba{pair(0), pair(2), pair(4), 1.0};
    if (d.size() == 8)
        return Rgba{pair(0), pair(2), pair(4), pair(6)};
    if (d.size() == 3)
        return Rgba{single(0), single(1), single(2), 1.0};
    if (d.size() == 4)
        return Rgba{single(0), single(1), single(2), single(3)};
    return std::nullopt;
}

// A colour name in lower case and its # form. The table below states its length, so an entry
// removed without lowering that number would leave a null name, and comparing a text with it is
// undefined.
struct Named {
    const char* name;
    const char* hex;
};

// One-letter codes, the default colour cycle and the tableau names.
constexpr std::array<Named, 28> kBaseColours{{
    {"b", "#0000ff"},         {"g", "#008000"},        {"r", "#ff0000"},          {"c", "#00bfbf"},
    {"m", "#bf00bf"},         {"y", "#bfbf00"},        {"k", "#000000"},          {"w", "#ffffff"},
    {"c0", "#1f77b4"},        {"c1", "#ff7f0e"},       {"c2", "#2ca02c"},         {"c3", "#d62728"},
    {"c4", "#9467bd"},        {"c5", "#8c564b"},       {"c6", "#e377c2"},         {"c7", "#7f7f7f"},
    {"c8", "#bcbd22"},        {"c9", "#17becf"},       {"tab:blue", "#1f77b4"},   {"tab:orange", "#ff7f0e"},
    {"tab:green", "#2ca02c"}, {"tab:red", "#d62728"},  {"tab:purple", "#9467bd"}, {"tab:brown", "#8c564b"},
    {"tab:pink", "#e377c2"},  {"tab:gray", "#7f7f7f"}, {"tab:olive", "#bcbd22"},  {"tab:cyan", "#17becf"},
}};

std::optional<Rgba> named_colour(std::string_view text) {
    // One-letter codes and C0..C9 are case-sensitive in the usual sense:
    // "b" but not "B", "C0" but not "c0" as typed.
    if (text.size() == 1) {
        // Compared as typed, and the search ends here: "B" is not lowered to "b" and does not go
        // on to the keyword lookup.
        for (const auto& n : kBaseColours)
            if (text == n.name)
                return parse_hex(n.hex);
        return std::nullopt;
    }
    if (text.size() == 2 && text[0] == 'C' && text[1] >= '0' && text[1] <= '9') {
        // The table holds the cycle in lower case, so "C3" is looked up as "c3" and gives #d62728.
        // A typed "c3" skips this branch and is refused further down because of its digit.
        std::string key = lower(text);
        for (const auto& n : kBaseColours)
            if (key == n.name)
                return parse_hex(n.hex);
    }
    std::string key = lower(text);
    // Only a prefix at position 0 counts. The key is already lowered, so "TAB:Blue" matches as
    // well.
    if (key.rfind("tab:", 0) == 0) {
        if (key == "tab:grey")
            key = "tab:gray";
        for (const auto& n : kBaseColours)
            if (key == n.name)
                return parse_hex(n.hex);
        return std::nullopt;
    }
    // CSS / SVG colour keywords (letters only; QColor's "transparent" and
    // its #-forms are not ours).
    if (key.empty() || key == "transparent")
        return std::nullopt;
    // Keeps # forms, digits and spaces away from QColor, which has its own syntax for them. It
    // also leaves the key pure ASCII, so the Latin-1 conversion below loses nothing.
    for (char c : key)
        if (c < 'a' || c > 'z')
            return std::nullopt;
    const QString name = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    if (!QColor::isValidColorName(name))
        return std::nullopt;
    const QColor q = QColor::fromString(name);
    return Rgba{q.redF(), q.greenF(), q.blueF(), 1.0};
}

// A number of a literal: decimal with sign and exponent, or an integer
// with a 0x / 0o / 0b prefix. Words (inf, nan) are names, not numbers.
std::optional<double> parse_literal_number(std::string_view item) {
    if (item.empty())
        return std::nullopt;
    std::string_view digits = item;
    bool negative = false;
    // Signs may be stacked and spaced: "--3" flips twice and gives 3, "- 2" gives -2.
    while (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        if (digits[0] == '-')
            negative = !negative;
        digits = num::trim(digits.substr(1));
    }
    // The size test means at least one character follows the prefix. A bare "0x" goes on to the
    // letter check below and is refused there for its x.
    if (digits.size() > 2 && digits[0] == '0' && std::isalpha(static_cast<unsigned char>(digits[1]))) {
        const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1])));
        const int base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (base == 0)
            return std::nullopt;
        double acc = 0;
        bool any = false;
        for (char c : digits.substr(2)) {
            // Underscores may separate digits, but they do not count as digits: "0x_" leaves `any`
            // false and is refused.
            if (c == '_')
                continue;
            const int d = hex_digit(c);
            // hex_digit knows all sixteen digits, so the base has to limit them: "0b12" fails at
            // the 2, while "0x1F" gives 1 * 16 + 15 = 31.
            if (d < 0 || d >= base)
                return std::nullopt;
            // Summed as a double, so a long literal cannot overflow an integer; above 2^53 it may
            // lose its lowest bits.
            acc = acc * base + d;
            any = true;
        }
        if (!any)
            return std::nullopt;
        return negative ? -acc : acc;
    }
    // The letters e and E may be an exponent; another letter makes the text a word, whatever
    // parse_double would make of it.
    for (char c : digits)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E')
            return std::nullopt;
    auto v = num::parse_double(digits);
    if (!v)
        return std::nullopt;
    return negative ? -*v : *v;
}

// NaN fails both comparisons, so it counts as outside the range.
bool in_unit(double v) {
    return v >= 0.0 && v <= 1.0;
}

}  // namespace

std::optional<double> parse_number_literal(std::string_view item) {
    return parse_literal_number(num::trim(item));
}

// Accepts round or square brackets around comma-separated number literals, with one optional
// trailing comma. One item that is not a number makes the whole result nullopt; no partial list is
// returned.
std::optional<std::vector<double>> parse_number_tuple(std::string_view text) {
    const std::string_view t = num::trim(text);
    if (t.size() < 2)
        return std::nullopt;
    const char open = t.front();
    const char close = t.back();
    if (!((open == '(' && close == ')') || (open == '[' && close == ']')))
        return std::nullopt;
    std::string_view inner = num::trim(t.substr(1, t.size() - 2));
    // Must be found before the trailing comma is cut off: the comma in "(5,)" is what makes it a
    // sequence of one.
    const bool has_comma = inner.find(',') != std::string_view::npos;
    if (!inner.empty() && inner.back() == ',')
        inner = num::trim(inner.substr(0, inner.size() - 1));
    if (open == '(' && !has_comma)
        return std::nullopt;  // "(x)" is x, not a sequence
    std::vector<double> out;
    // "[]" is a valid empty list, whereas "(,)" had a comma with nothing before it and is refused.
    if (inner.empty())
        return has_comma ? std::nullopt : std::optional<std::vector<double>>(out);
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = inner.find(',', pos);
        const std::string_view item = num::trim(
            inner.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // An empty item gives nullopt, so "[1,,2]" is refused here.
        auto v = parse_literal_number(item);
        if (!v)
            return std::nullopt;
        out.push_back(*v);
        if (comma == std::string_view::npos)
            break;
        pos = comma + 1;
    }
    return out;
}

// Takes three or four channels from 0 to 1, with alpha 1 when it is left out. A wrong count and a
// value out of range throw different messages, each quoting the whole tuple.
Rgba parse_colour(const std::vector<double>& n) {
    if (n.size() != 3 && n.size() != 4) {
        std::string t = "(";
        for (std::size_t i = 0; i < n.size(); ++i)
            t += (i ? ", " : "") + num::repr(n[i]);
        bad_colour(t + ")");
    }
    for (double v : n)
        if (!in_unit(v)) {
            std::string t = "(";
            for (std::size_t i = 0; i < n.size(); ++i)
                t += (i ? ", " : "") + num::repr(n[i]);
            throw ValueError("RGBA values should be within 0-1 range: " + t + ")");
        }
    return Rgba{n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0};
}

namespace {

// Declared ahead because the public text overload below calls it, while its definition follows
// later.
Rgba parse_colour_text(std::string_view text);

}  // namespace

Rgba parse_colour(std::string_view text) {
    // A colour written as a quoted text ("'red'") reads as what it quotes.
    const std::string_view t = num::trim(text);
    if (t.size() >= 2 && (t.front() == '\'' || t.front() == '"') && t.back() == t.front()) {
        const std::string_view inner = t.substr(1, t.size() - 2);
        // The quotes come off only when the same quote does not occur inside. One layer is
        // removed, since the inner text goes to parse_colour_text and not back to this function.
        if (inner.find(t.front()) == std::string_view::npos)
            return parse_colour_text(inner);
    }
    return parse_colour_text(text);
}

namespace {

// Tries the notations from the most distinctive to the loosest: "none", # forms, names, tuples,
// then grey levels. Names and # forms are matched without trimming; tuples and grey levels may
// have spaces around them.
Rgba parse_colour_text(std::string_view text) {
    // "none" in any case is a colour with alpha 0, not an error.
    if (lower(text) == "none")
        return Rgba{0, 0, 0, 0};
    if (auto hex = parse_hex(text))
        return *hex;
    // A # that parse_hex did not accept, such as "#12345", cannot be another notation, so it fails
    // here.
    if (!text.empty() && text[0] == '#')
        bad_colour(text);
    if (auto named = named_colour(text))
        return *named;
    const std::string_view t = num::trim(text);
    if (!t.empty() && (t[0] == '(' || t[0] == '[')) {
        // This calls the overload for numbers, which checks the count and range. A bracketed text
        // that is no tuple is an error and is not tried as a grey level.
        if (auto tuple = parse_number_tuple(t))
            return parse_colour(*tuple);
        bad_colour(text);
    }
    // A grey level as text: "0.75" (no sign, no words).
    if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) {
        // The character check keeps prefixed forms such as "0x1" out of the grey levels. It does
        // not prove a number: "1-2" passes, and the outcome then rests on parse_double.
        bool plain = true;
        for (char c : t)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
                  c == '-' || c == '+'))
                plain = false;
        if (plain) {
            if (auto v = num::parse_double(t)) {
                // "0" is black and "1" is white; "5" is a number outside the range and gets its
                // own message.
                if (!in_unit(*v))
                    throw ValueError("Invalid string grayscale value '" + std::string(text) + "'");
                return Rgba{*v, *v, *v, 1.0};
            }
        }
    }
    bad_colour(text);
}

}  // namespace

// Validates by parsing in full. Only ValueError means no; another exception, such as a failed
// allocation, passes through.
bool is_colour(std::string_view text) {
    try {
        parse_colour(text);
        return true;
    } catch (const ValueError&) {
        return false;
    }
}

std::string colour_hex(const Rgba& c, bool keep_alpha) {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto channel = [](double v) {
        // Clamping keeps the byte within 0 to 255, so two digits are enough. Halves round up: 0.5
        // gives 127.5, then 128, written "80".
        const long n = std::lround(std::clamp(v, 0.0, 1.0) * 255.0);
        return static_cast<int>(n);
    };
    std::string out = "#";
    auto put = [&](double v) {
        const int n = channel(v);
        out += kDigits[n / 16];
        out += kDigits[n % 16];
    };
    put(c.r);
    put(c.g);
    put(c.b);
    if (keep_alpha)
        put(c.a);
    return out;
}

// Gives a colour text back unchanged and writes numbers as a tuple, such as "(1, 0.5, 0)".
// Integers and doubles have separate repr calls, so an integer does not go through a double.
std::string ColourSpec::text() const {
    if (is_text())
        return text_value();
    std::string out = "(";
    const auto& n = numbers();
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (i)
            out += ", ";
        out += std::holds_alternative<std::int64_t>(n[i]) ? num::repr(std::get<std::int64_t>(n[i]))
                                                          : num::repr(std::get<double>(n[i]));
    }
    return out + ")";
}

// The text is parsed anew on each call, so a bad colour shows up here as a ValueError and not when
// the text was stored.
Rgba ColourSpec::resolve() const {
    if (is_text())
        return parse_colour(text_value());
    std::vector<double> v;
    for (const auto& n : numbers())
        v.push_back(to_double(n));
    return parse_colour(v);
}

// ---- line styles --------------------------------------------------------

LineStyle parse_line_style(std::string_view code) {
    // No line has several spellings, the empty text among them, so a missing code draws nothing
    // instead of failing. Codes are case-sensitive: "None" and "none" pass, "NONE" throws.
    if (code.empty() || code == " " || code == "None" || code == "none")
        return LineStyle::none;
    if (code == "-" || code == "solid")
        return LineStyle::solid;
    if (code == "--" || code == "dashed")
        return LineStyle::dashed;
    if (code == "-." || code == "dashdot")
        return LineStyle::dashdot;
    if (code == ":" || code == "dotted")
        return LineStyle::dotted;
    throw ValueError(
        "'" + std::string(code) +
        "' is not a valid value for ls; supported values are '-', '--', '-.', ':', 'None', ' ', '', "
        "'solid', 'dashed', 'dashdot', 'dotted'");
}

bool is_line_style(std::string_view code) {
    try {
        parse_line_style(code);
        return true;
    } catch (const ValueError&) {
        return false;
    }
}

// Gives the short code, which parse_line_style reads back to the same style; for `none` that is
// the empty text.
std::string line_style_code(LineStyle style) {
    switch (style) {
        case LineStyle::solid:
            return "-";
        case LineStyle::dashed:
            return "--";
        case LineStyle::dashdot:
            return "-.";
        case LineStyle::dotted:
            return ":";
        case LineStyle::none:
            break;
    }
    return "";
}

// Lengths alternate between dash and gap, so a pattern needs an even number of entries. As a QPen
// pattern they count in pen widths: "dashed" at width 2 is 7.4 on and 3.2 off. Solid and none both
// give an empty list, so the caller has to tell them apart by the style.
QVector<qreal> dash_pattern(LineStyle style) {
    switch (style) {
        case LineStyle::dashed:
            return {3.7, 1.6};
        case LineStyle::dashdot:
            return {6.4, 1.6, 1.0, 1.6};
        case LineStyle::dotted:
            return {1.0, 1.65};
        default:
            return {};
    }
}

// ---- markers ------------------------------------------------------------

namespace {

struct MarkerCode {
    std::string_view code;
    MarkerShape shape;
};

// Codes are case-sensitive, and several letters differ only by case: "p" is a pentagon, "P" a
// filled plus. The order of the entries does not matter because parse_marker compares whole codes.
constexpr std::array<MarkerCode, 25> kMarkerCodes{{
    {".", MarkerShape::point},          {",", MarkerShape::pixel},
    {"o", MarkerShape::circle},         {"v", MarkerShape::triangle_down},
    {"^", MarkerShape::triangle_up},    {"<", MarkerShape::triangle_left},
    {">", MarkerShape::triangle_right}, {"1", MarkerShape::tri_down},
    {"2", MarkerShape::tri_up},         {"3", MarkerShape::tri_left},
    {"4", MarkerShape::tri_right},      {"8", MarkerShape::octagon},
    {"s", MarkerShape::square},         {"p", MarkerShape::pentagon},
    {"P", MarkerShape::plus_filled},    {"*", MarkerShape::star},
    {"h", MarkerShape::hexagon1},       {"H", MarkerShape::hexagon2},
    {"+", MarkerShape::plus},           {"x", MarkerShape::x},
    {"X", MarkerShape::x_filled},       {"D", MarkerShape::diamond},
    {"d", MarkerShape::thin_diamond},   {"|", MarkerShape::vline},
    {"_", MarkerShape::hline},
}};

[[noreturn]] void bad_marker(const std::string& text) {
    throw ValueError("Unrecognized marker style " + text);
}

}  // namespace

MarkerShape parse_marker(const MarkerSpec& spec) {
    if (const int* code = std::get_if<int>(&spec)) {
        if (*code < 0 || *code > 11)
            bad_marker(std::to_string(*code));
        // Numbers 0 to 11 count on from tick_left, so the twelve enumerators from there must stay
        // together and in order; one inserted between them would shift the later codes. The number
        // 1 is thus a different marker from the text "1", which is tri_down.
        return static_cast<MarkerShape>(static_cast<int>(MarkerShape::tick_left) + *code);
    }
    const std::string& t = std::get<std::string>(spec);
    // Comes before the table search, so the different spellings of no marker need no entries
    // there.
    if (t.empty() || t == " " || t == "None" || t == "none")
        return MarkerShape::none;
    for (const auto& m : kMarkerCodes)
        if (t == m.code)
            return m.shape;
    bad_marker("'" + t + "'");
}

bool is_marker(const MarkerSpec& spec) {
    try {
        parse_marker(spec);
        return true;
    } catch (const ValueError&) {
        return false;
    }
}

// Returns the spec as written, without checking it. The number 4 and the text "4" give the same
// result, so it does not tell which kind it came from.
std::string marker_text(const MarkerSpec& spec) {
    if (const int* code = std::get_if<int>(&spec))
        return num::repr(static_cast<std::int64_t>(*code));
    return std::get<std::string>(spec);
}

// True for the shapes that marker_path builds from open segments. They enclose no area, so filling
// them shows nothing and only a stroke does. A new shape made with segments() has to be listed
// here too, since the default answer is false.
bool marker_is_line_art(MarkerShape s) {
    switch (s) {
        case MarkerShape::tri_down:
        case MarkerShape::tri_up:
        case MarkerShape::tri_left:
        case MarkerShape::tri_right:
        case MarkerShape::plus:
        case MarkerShape::x:
        case MarkerShape::vline:
        case MarkerShape::hline:
        case MarkerShape::tick_left:
        case MarkerShape::tick_right:
        case MarkerShape::tick_up:
        case MarkerShape::tick_down:
            return true;
        default:
            return false;
    }
}

namespace {

// Joins the points in the order given, so they must run around the outline. The first is read
// without a check, so the list must not be empty.
QPainterPath polygon(const std::vector<QPointF>& pts) {
    QPainterPath p;
    p.moveTo(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i)
        p.lineTo(pts[i]);
    p.closeSubpath();
    return p;
}

// Regular polygon with its first corner straight up, circumradius r.
QPainterPath regular(int n, double r, double rotate_deg = 0.0) {
    std::vector<QPointF> pts;
    for (int i = 0; i < n; ++i) {
        // Starts at 90 degrees and goes round in steps of 360 / n; for n = 6 that is 90, 150, 210
        // and so on. The y axis points up here, against Qt's device axis.
        const double a =
            std::numbers::pi / 2 + 2 * std::numbers::pi * i / n + rotate_deg * std::numbers::pi / 180;
        pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return polygon(pts);
}

QPainterPath star(double r) {
    std::vector<QPointF> pts;
    const double inner = r * 0.381966;
    for (int i = 0; i < 10; ++i) {
        const double a = std::numbers::pi / 2 + std::numbers::pi * i / 5;
        // Even corners lie on the outer radius and odd ones on the inner, 36 degrees apart. With r
        // = 0.5 the inner ones are about 0.19 from the centre.
        const double rr = i % 2 ? inner : r;
        pts.emplace_back(rr * std::cos(a), rr * std::sin(a));
    }
    return polygon(pts);
}

// Each moveTo starts a new subpath, so the segments are not joined to each other, and none is
// closed.
QPainterPath segments(std::initializer_list<std::pair<QPointF, QPointF>> segs) {
    QPainterPath p;
    for (const auto& [a, b] : segs) {
        p.moveTo(a);
        p.lineTo(b);
    }
    return p;
}

// With y pointing up, positive angles turn anticlockwise: 90 degrees takes the top (0, 0.5) to
// (-0.5, 0), on the left.
QPainterPath rotated(const QPainterPath& p, double deg) {
    return QTransform().rotate(deg).map(p);
}

QPainterPath plus_filled() {
    // In sixths the arms are 2 wide and the whole is 6 across, so it runs from -0.5 to 0.5 with
    // arms a third wide.
    const double k = 1.0 / 6.0;
    return polygon({{-1 * k, -3 * k},
                    {1 * k, -3 * k},
                    {1 * k, -1 * k},
                    {3 * k, -1 * k},
                    {3 * k, 1 * k},
                    {1 * k, 1 * k},
                    {1 * k, 3 * k},
                    {-1 * k, 3 * k},
                    {-1 * k, 1 * k},
                    {-3 * k, 1 * k},
                    {-3 * k, -1 * k},
                    {-1 * k, -1 * k}});
}

// Caret: a triangle pointing along +x with its tip at the centre (or its base).
QPainterPath caret(double deg, bool base) {
    // Without the shift the tip is at 0 and the base at -0.75; with it the base is at 0 and the
    // tip at 0.75. It is applied before the rotation, so it follows the pointing direction.
    const double dx = base ? 0.75 : 0.0;
    QPainterPath p = polygon({{0.0 + dx, 0.0}, {-0.75 + dx, 0.5}, {-0.75 + dx, -0.5}});
    return rotated(p, deg);
}

}  // namespace

// Outlines are centred on the data point at unit size, and a caller has to scale them. Most span
// about 1, but the ticks reach 1 to one side and the diamonds are about 1.41 high. Turned variants
// are derived from one base shape, so changing triangle_up, tri_down or plus changes its relatives
// too.
QPainterPath marker_path(MarkerShape s) {
    QPainterPath p;
    switch (s) {
        case MarkerShape::none:
            return p;
        case MarkerShape::point:
            p.addEllipse(QPointF(0, 0), 0.25, 0.25);
            return p;
        case MarkerShape::pixel:
            p.addRect(-0.5, -0.5, 1.0, 1.0);
            return p;
        case MarkerShape::circle:
            p.addEllipse(QPointF(0, 0), 0.5, 0.5);
            return p;
        case MarkerShape::triangle_up:
            return polygon({{0, 0.5}, {-0.5, -0.5}, {0.5, -0.5}});
        case MarkerShape::triangle_down:
            return rotated(marker_path(MarkerShape::triangle_up), 180);
        case MarkerShape::triangle_left:
            return rotated(marker_path(MarkerShape::triangle_up), 90);
        case MarkerShape::triangle_right:
            return rotated(marker_path(MarkerShape::triangle_up), 270);
        case MarkerShape::tri_down: {
            // The stem points down and the arms rise 30 degrees above the horizontal. At (0.433,
            // 0.25) an arm is 0.5 long, the same as the stem.
            const double c = std::cos(std::numbers::pi / 6) * 0.5;
            return segments({{{0, 0}, {0, -0.5}}, {{0, 0}, {c, 0.25}}, {{0, 0}, {-c, 0.25}}});
        }
        case MarkerShape::tri_up:
            return rotated(marker_path(MarkerShape::tri_down), 180);
        case MarkerShape::tri_left:
            return rotated(marker_path(MarkerShape::tri_down), 270);
        case MarkerShape::tri_right:
            return rotated(marker_path(MarkerShape::tri_down), 90);
        case MarkerShape::octagon:
            // Half a step of 45 degrees moves the corners off the vertical, so the octagon has a
            // flat side on top.
            return regular(8, 0.5, 22.5);
        case MarkerShape::square:
            p.addRect(-0.5, -0.5, 1.0, 1.0);
            return p;
        case MarkerShape::pentagon:
            return regular(5, 0.5);
        case MarkerShape::plus_filled:
            return plus_filled();
        case MarkerShape::star:
            return star(0.5);
        case MarkerShape::hexagon1:
            return regular(6, 0.5);
        case MarkerShape::hexagon2:
            // The 30 degree turn puts a flat side on top, where hexagon1 has a corner.
            return regular(6, 0.5, 30);
        case MarkerShape::plus:
            return segments({{{-0.5, 0}, {0.5, 0}}, {{0, -0.5}, {0, 0.5}}});
        case MarkerShape::x:
            return rotated(marker_path(MarkerShape::plus), 45);
        case MarkerShape::x_filled:
            return rotated(plus_filled(), 45);
        case MarkerShape::diamond: {
            // Half the diagonal of a unit square, so the diamond is the square marker turned by 45
            // degrees, with sides of length 1.
            const double h = std::sqrt(2.0) / 2;
            return polygon({{0, h}, {-h, 0}, {0, -h}, {h, 0}});
        }
        case MarkerShape::thin_diamond: {
            const double h = std::sqrt(2.0) / 2;
            return polygon({{0, h}, {-0.6 * h, 0}, {0, -h}, {0.6 * h, 0}});
        }
        case MarkerShape::vline:
            return segments({{{0, -0.5}, {0, 0.5}}});
        case MarkerShape::hline:
            return segments({{{-0.5, 0}, {0.5, 0}}});
        case MarkerShape::tick_left:
            return segments({{{0, 0}, {-1, 0}}});
        case MarkerShape::tick_right:
            return segments({{{0, 0}, {1, 0}}});
        case MarkerShape::tick_up:
            return segments({{{0, 0}, {0, 1}}});
        case MarkerShape::tick_down:
            return segments({{{0, 0}, {0, -1}}});
        case MarkerShape::caret_left:
            return caret(180, false);
        case MarkerShape::caret_right:
            return caret(0, false);
        case MarkerShape::caret_up:
            return caret(90, false);
        case MarkerShape::caret_down:
            return caret(270, false);
        case MarkerShape::caret_left_base:
            return caret(180, true);
        case MarkerShape::caret_right_base:
            return caret(0, true);
        case MarkerShape::caret_up_base:
            return caret(90, true);
        case MarkerShape::caret_down_base:
            return caret(270, true);
    }
    // Reached only by a value that is none of the cases above, and gives an empty path. The switch
    // has no default, so compilers can warn when a new shape lacks a case.
    return p;
}

// An empty code means the default, `full`, and not `none` as it does for lines and markers. Other
// spellings, including different case, throw.
FillStyle parse_fill_style(std::string_view code) {
    if (code.empty() || code == "full")
        return FillStyle::full;
    if (code == "left")
        return FillStyle::left;
    if (code == "right")
        return FillStyle::right;
    if (code == "bottom")
        return FillStyle::bottom;
    if (code == "top")
        return FillStyle::top;
    if (code == "none")
        return FillStyle::none;
    throw ValueError("'" + std::string(code) +
                     "' is not a valid value for fillstyle; supported values are 'full', 'left', 'right', "
                     "'bottom', 'top', 'none'");
}

}  // namespace pravix::plot
