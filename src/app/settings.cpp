/*
 * Loads and saves the per-user settings and turns loosely typed stored values into the types the
 * program needs. A load opens a fresh QSettings, hands raw QVariants to the converters, and puts a
 * fallback in place of what they or a validator refuse. The list readers also take a list written
 * as text, which parse_literal turns back into a QVariant before as_list looks at it. Saving
 * writes the same keys in forms these readers accept. The INI path is the only shared state, so
 * set_settings_file affects just the stores opened after it.
 */
#include "app/settings.hpp"

#include <QRect>

#include <cmath>
#include <limits>
#include <mutex>

#include "core/model/value.hpp"
#include "core/text/number_text.hpp"
#include "project/literal.hpp"

namespace pravix::settings {

namespace {

// Guards g_ini_path. It is held while a QSettings object is built from the path, not while that
// object is used.
std::mutex g_path_mutex;
QString g_ini_path;

// Bool is left out on purpose of the test: callers handle it themselves, and to_text relies on
// this to write a boolean as "true" or "false" rather than as a number.
bool is_integer_type(int id) {
    return id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
           id == QMetaType::ULongLong || id == QMetaType::Short || id == QMetaType::UShort ||
           id == QMetaType::Long || id == QMetaType::ULong || id == QMetaType::Char ||
           id == QMetaType::SChar || id == QMetaType::UChar;
}

bool is_float_type(int id) {
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool is_text_type(int id) {
    return id == QMetaType::QString || id == QMetaType::QByteArray;
}

// A stored sequence as a list of values, or none when it is no sequence.
std::optional<QVariantList> as_list(const QVariant& v) {
    // Both list types must be accepted, since a store may return a list as plain strings. The
    // elements then stay QString and are converted one by one by to_int or to_float.
    const int id = v.typeId();
    if (id == QMetaType::QVariantList) {
        return v.toList();
    }
    if (id == QMetaType::QStringList) {
        QVariantList out;
        for (const QString& s : v.toStringList()) {
            out << QVariant(s);
        }
        return out;
    }
    return std::nullopt;
}

bool empty_text(const QVariant& v) {
    return is_text_type(v.typeId()) && v.toString().isEmpty();
}

// Python-like falsiness of one stored list element.
bool falsy(const QVariant& v) {
    // Invalid values are tested first, so a None inside a list counts as falsy. Text is judged by
    // length alone: "0" is kept, while the integer 0 is dropped.
    if (!v.isValid() || v.isNull()) {
        return true;
    }
    const int id = v.typeId();
    if (is_text_type(id)) {
        return v.toString().isEmpty();
    }
    if (id == QMetaType::Bool) {
        return !v.toBool();
    }
    if (is_integer_type(id)) {
        return v.toLongLong() == 0;
    }
    if (is_float_type(id)) {
        return v.toDouble() == 0.0;
    }
    if (auto list = as_list(v)) {
        return list->isEmpty();
    }
    return false;
}

// A literal value as the readers see it; kinds they never accept become an
// empty map, which no conversion takes.
QVariant to_variant(const Value& v) {
    // Lists and tuples recurse and both come out as a QVariantList, so later code need not tell
    // them apart. None becomes an invalid QVariant.
    switch (v.kind()) {
        case Value::Kind::none:
            return QVariant();
        case Value::Kind::boolean:
            return QVariant(v.as_bool());
        case Value::Kind::integer:
            return QVariant(static_cast<qlonglong>(v.as_int()));
        case Value::Kind::real:
            return QVariant(v.as_double());
        case Value::Kind::text:
            return QVariant(QString::fromStdString(v.as_text()));
        case Value::Kind::list:
        case Value::Kind::tuple: {
            QVariantList out;
            for (const Value& item : v.items()) {
                out << to_variant(item);
            }
            return QVariant(out);
        }
        default:
            return QVariant(QVariantMap());
    }
}

// Builds a cast for _settings_value that narrows to T only after a range check. With T = int, a
// stored 3000000000 gives none and so the fallback, instead of a wrapped number.
template <class T>
std::function<std::optional<T>(const QVariant&)> int_cast() {
    return [](const QVariant& v) -> std::optional<T> {
        const auto i = to_int(v);
        if (!i || *i < std::numeric_limits<T>::min() || *i > std::numeric_limits<T>::max()) {
            return std::nullopt;
        }
        return static_cast<T>(*i);
    };
}

std::function<std::optional<double>(const QVariant&)> float_cast() {
    return [](const QVariant& v) { return to_float(v); };
}

// Wraps each number in a QVariant, so that the list is stored as a QVariantList, the first form
// as_list recognises.
QVariantList int_variants(const std::vector<int>& values) {
    QVariantList out;
    for (int v : values) {
        out << QVariant(v);
    }
    return out;
}

}  // namespace

std::unique_ptr<QSettings> open_settings() {
    // The lock covers both the test of the path and the construction, so a concurrent
    // set_settings_file cannot change the string halfway through.
    std::lock_guard lock(g_path_mutex);
    if (!g_ini_path.isEmpty()) {
        return std::make_unique<QSettings>(g_ini_path, QSettings::IniFormat);
    }
    return std::make_unique<QSettings>(ORGANISATION, APPLICATION);
}

void set_settings_file(const QString& ini_path) {
    std::lock_guard lock(g_path_mutex);
    g_ini_path = ini_path;
}

// Converts by stored type: booleans give 1 or 0, floats lose their fraction, texts are parsed.
// Other types, including an invalid value, give none.
std::optional<std::int64_t> to_int(const QVariant& v) {
    const int id = v.typeId();
    if (id == QMetaType::Bool) {
        return v.toBool() ? 1 : 0;
    }
    // Unsigned 64-bit values come before the general integer branch, because toLongLong would turn
    // those above the signed maximum into negative numbers.
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (is_integer_type(id)) {
        return v.toLongLong();
    }
    if (is_float_type(id)) {
        // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3. NaN, infinities and huge
        // values must be refused before the cast, which is undefined outside the target's range;
        // the limit of 9.2e18 lies just inside that of int64.
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    if (is_text_type(id)) {
        return num::parse_int(v.toString().toStdString());
    }
    return std::nullopt;
}

std::optional<double> to_float(const QVariant& v) {
    const int id = v.typeId();
    std::optional<double> out;
    if (id == QMetaType::Bool) {
        out = v.toBool() ? 1.0 : 0.0;
    } else if (is_integer_type(id)) {
        out = static_cast<double>(v.toLongLong());
    } else if (is_float_type(id)) {
        out = v.toDouble();
    } else if (is_text_type(id)) {
        out = num::parse_double(v.toString().toStdString());
    }
    // One check serves the stored floats and the parsed texts, so callers that compare the result
    // with a range never meet NaN or infinity.
    if (out && !std::isfinite(*out)) {
        return std::nullopt;
    }
    return out;
}

// Numbers are formatted by num::repr and the rest by Qt. There is no failure result: a value Qt
// cannot convert gives an empty string.
QString to_text(const QVariant& v) {
    const int id = v.typeId();
    if (is_float_type(id)) {
        return QString::fromStdString(num::repr(v.toDouble()));
    }
    if (is_integer_type(id)) {
        return QString::fromStdString(num::repr(static_cast<std::int64_t>(v.toLongLong())));
    }
    return v.toString();
}

// An empty optional means the text could not be read. The literal None is different: it gives a
// filled optional that holds an invalid QVariant, which the list readers then refuse as no list.
std::optional<QVariant> parse_literal(const QString& text) {
    try {
        return to_variant(project::detail::literal_eval(text.toStdString()));
    } catch (...) {
        return std::nullopt;  // not a literal
    }
}

// All or nothing: "[300, 500]" gives {300, 500}, but "[300, None]" gives none, because the second
// element has no integer value. An empty list is a valid result and differs from none.
std::optional<std::vector<int>> _int_list(const QVariant& value) {
    if (!value.isValid() || value.isNull() || empty_text(value)) {
        return std::nullopt;
    }
    QVariant v = value;
    if (is_text_type(v.typeId())) {
        auto parsed = parse_literal(v.toString());
        if (!parsed) {
            return std::nullopt;
        }
        v = *parsed;
    }
    const auto list = as_list(v);
    if (!list) {
        return std::nullopt;
    }
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(list->size()));
    const auto cast = int_cast<int>();
    for (const QVariant& item : *list) {
        const auto i = cast(item);
        if (!i) {
            return std::nullopt;
        }
        out.push_back(*i);
    }
    return out;
}

// Follows the steps of _int_list, but one bad element discards the whole list in favour of the
// fallback. A stored empty list is returned empty, so a caller that needs a fixed length must
// check it.
std::vector<double> _float_list(const QVariant& value, const std::vector<double>& fallback) {
    if (!value.isValid() || value.isNull() || empty_text(value)) {
        return fallback;
    }
    QVariant v = value;
    if (is_text_type(v.typeId())) {
        auto parsed = parse_literal(v.toString());
        if (!parsed) {
            return fallback;
        }
        v = *parsed;
    }
    const auto list = as_list(v);
    if (!list) {
        return fallback;
    }
    std::vector<double> out;
    for (const QVariant& item : *list) {
        const auto d = to_float(item);
        if (!d) {
            return fallback;
        }
        out.push_back(*d);
    }
    return out;
}

QStringList _recent_files(const QVariant& value) {
    QStringList out;
    if (!value.isValid() || value.isNull()) {
        return out;
    }
    // A single text is taken as one path and never parsed as a literal, so a file name with commas
    // or brackets stays whole.
    if (is_text_type(value.typeId())) {
        if (!value.toString().isEmpty()) {
            out << value.toString();
        }
        return out;
    }
    const auto list = as_list(value);
    if (!list) {
        return out;
    }
    for (const QVariant& item : *list) {
        if (!falsy(item)) {
            out << to_text(item);
        }
    }
    // The newest entries are the last; an oversized store keeps those.
    if (out.size() > kMaxStoredRecentFiles) {
        // With 130 entries this is mid(30), which keeps indexes 30 to 129.
        out = out.mid(out.size() - kMaxStoredRecentFiles);
    }
    return out;
}

double load_dpi_scale(double fallback) {
    auto store = open_settings();
    const QVariant v = store->value(QStringLiteral("DPI Scale"));
    if (!v.isValid() || v.isNull()) {
        return fallback;
    }
    // Anything above 0 and up to 1 is accepted here, a wider range than save_app_settings writes.
    const auto d = to_float(v);
    if (!d || *d <= 0.0 || *d > 1.0) {
        return fallback;
    }
    return *d;
}

// "DPI Scale" is not read here, so dpi_scale keeps the struct's 0.1. Code that saves the result
// must first set it, for instance from load_dpi_scale, or the stored scale is replaced.
AppSettings load_app_settings(const QString& folder_default, int res_font_default, int cust_font_default,
                              int line_width_max) {
    auto store = open_settings();
    QSettings& s = *store;
    AppSettings a;
    a.res_font = res_font_default;
    a.cust_font = cust_font_default;

    a.window_geometry = s.value(QStringLiteral("WindowSize"));
    a.splitter_sizes = _int_list(s.value(QStringLiteral("Splitter")));
    a.splitter_sizes_2 = _int_list(s.value(QStringLiteral("Splitter2")));
    // This cast cannot fail, so the default folder is used only when the key is absent or empty.
    a.folder = _settings_value<QString>(s, QStringLiteral("Folder"), folder_default,
                                        [](const QVariant& v) { return std::optional<QString>(to_text(v)); });
    a.font_size = _settings_value<int>(s, QStringLiteral("Font Size"), 14, int_cast<int>());
    a.font_ratios = _float_list(s.value(QStringLiteral("Font Ratios")), {1.2, 0.8, 0.75});
    // The ratios are used as a set of three: a list of another length, even an empty one, is
    // replaced whole rather than padded.
    if (a.font_ratios.size() != 3) {
        a.font_ratios = {1.2, 0.8, 0.75};
    }
    a.left_margin = _settings_value<double>(s, QStringLiteral("LeftMargin"), 10.0, float_cast());
    a.right_margin = _settings_value<double>(s, QStringLiteral("RightMargin"), 10.0, float_cast());
    a.recent_files = _recent_files(s.value(QStringLiteral("RecentFiles")));
    // Pane fonts are a percentage of the screen's dots per inch.
    const std::function<bool(const int&)> sane_font = [](const int& v) { return v > 0 && v <= 1000; };
    a.res_font =
        _settings_value<int>(s, QStringLiteral("ResFont"), res_font_default, int_cast<int>(), sane_font);
    a.cust_font =
        _settings_value<int>(s, QStringLiteral("CustFont"), cust_font_default, int_cast<int>(), sane_font);
    a.residual_marker_size = _settings_value<int>(s, QStringLiteral("ResidualMarkerSize"), 7, int_cast<int>(),
                                                  [](const int& v) { return v >= 2; });
    // The upper bound is exclusive: with line_width_max 20, a stored 19 is kept and a stored 20
    // gives 6. Zero is allowed.
    a.line_width =
        _settings_value<int>(s, QStringLiteral("LineWidth"), 6, int_cast<int>(),
                             [line_width_max](const int& v) { return v >= 0 && v < line_width_max; });
    a.marker_scale = _settings_value<double>(s, QStringLiteral("MarkerScale"), 1.0, float_cast(),
                                             [](const double& v) { return v > 0.0; });
    a.minor_line_weight = _settings_value<int>(s, QStringLiteral("MinorLineWeight"), 0, int_cast<int>(),
                                               [](const int& v) { return v >= -1 && v <= 1; });
    return a;
}

void save_app_settings(const AppSettings& a) {
    auto store = open_settings();
    QSettings& s = *store;
    s.setValue(QStringLiteral("WindowSize"), a.window_geometry);
    // An absent splitter list is stored as an invalid QVariant, which _int_list reads back as
    // none. Storing an empty list would come back as a present list without sizes.
    s.setValue(QStringLiteral("Splitter"),
               a.splitter_sizes ? QVariant(int_variants(*a.splitter_sizes)) : QVariant());
    s.setValue(QStringLiteral("Splitter2"),
               a.splitter_sizes_2 ? QVariant(int_variants(*a.splitter_sizes_2)) : QVariant());
    s.setValue(QStringLiteral("Folder"), a.folder);
    s.setValue(QStringLiteral("Font Size"), a.font_size);
    QVariantList ratios;
    for (double r : a.font_ratios) {
        ratios << QVariant(r);
    }
    s.setValue(QStringLiteral("Font Ratios"), ratios);
    s.setValue(QStringLiteral("LeftMargin"), a.left_margin);
    s.setValue(QStringLiteral("RightMargin"), a.right_margin);
    QVariantList recent;
    for (const QString& f : a.recent_files) {
        recent << QVariant(f);
    }
    s.setValue(QStringLiteral("RecentFiles"), recent);
    s.setValue(QStringLiteral("ResFont"), a.res_font);
    s.setValue(QStringLiteral("CustFont"), a.cust_font);
    s.setValue(QStringLiteral("ResidualMarkerSize"), a.residual_marker_size);
    // Only 0.08 to 0.2 is written as given; 0.25 is stored as 0.1. NaN fails both comparisons and
    // is replaced as well.
    const bool scale_ok = a.dpi_scale >= 0.08 && a.dpi_scale <= 0.2;
    s.setValue(QStringLiteral("DPI Scale"), scale_ok ? a.dpi_scale : 0.1);
    s.setValue(QStringLiteral("LineWidth"), a.line_width);
    s.setValue(QStringLiteral("MarkerScale"), a.marker_scale);
    s.setValue(QStringLiteral("MinorLineWeight"), a.minor_line_weight);
    // Writes the changes out now rather than when the store object is destroyed.
    s.sync();
}

}  // namespace pravix::settings
