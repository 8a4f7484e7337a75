#pragma once
// The per-user settings store: where it lives, how each setting is stored,
// and the readers that turn whatever the store gives back into values with
// their fallbacks. Touches no widget.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pravix::settings {

inline const QString ORGANISATION = QStringLiteral("Quorvel");
inline const QString APPLICATION = QStringLiteral("pravix");

// Longest recent-files list read from the store.
inline constexpr int kMaxStoredRecentFiles = 100;

struct AppSettings {
    QVariant window_geometry;  // invalid when absent
    std::optional<std::vector<int>> splitter_sizes;
    std::optional<std::vector<int>> splitter_sizes_2;
    QString folder;
    int font_size = 14;
    std::vector<double> font_ratios{1.2, 0.8, 0.75};
    double left_margin = 10.0;
    double right_margin = 10.0;
    QStringList recent_files;
    int res_font = 100;
    int cust_font = 100;
    int residual_marker_size = 7;
    double dpi_scale = 0.1;
    int line_width = 6;
    double marker_scale = 1.0;
    int minor_line_weight = 0;
};

// A new store object for one operation; dropping it writes it out.
std::unique_ptr<QSettings> open_settings();

// Points the store at an INI file (tests); an empty path restores the
// native per-user store.
void set_settings_file(const QString& ini_path);

// The stored "DPI Scale", or `fallback` when absent or unusable (not a
// number, not finite, <= 0 or above 1).
double load_dpi_scale(double fallback = 0.1);

AppSettings load_app_settings(const QString& folder_default, int res_font_default, int cust_font_default,
                              int line_width_max);

void save_app_settings(const AppSettings& a);

// Readers of stored values (pure functions of what they are given).
std::optional<std::int64_t> to_int(const QVariant& v);
std::optional<double> to_float(const QVariant& v);  // finite numbers only
QString to_text(const QVariant& v);

std::optional<std::vector<int>> _int_list(const QVariant& value);
std::vector<double> _float_list(const QVariant& value, const std::vector<double>& fallback);
QStringList _recent_files(const QVariant& value);

// Reads one scalar key: absent or empty gives `fallback`; `cast` failing or
// `validator` rejecting gives `fallback` too.
template <class T>
T _settings_value(QSettings& settings, const QString& key, T fallback,
                  const std::function<std::optional<T>(const QVariant&)>& cast,
                  const std::function<bool(const T&)>& validator = {}) {
    const QVariant v = settings.value(key);
    if (!v.isValid() || v.isNull()) {
        return fallback;
    }
    if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) {
        return fallback;
    }
    const std::optional<T> parsed = cast(v);
    if (!parsed) {
        return fallback;
    }
    if (validator && !validator(*parsed)) {
        return fallback;
    }
    return *parsed;
}

// A literal of the stored forms (a number, a quoted text, a list or tuple
// in brackets, parentheses or bare with commas), read by the program's
// literal parser; none when the text is not one literal.
std::optional<QVariant> parse_literal(const QString& text);

}  // namespace pravix::settings
