/*
 * Works out which column a name in a formula or a caller's request refers to, from the header
 * texts alone. Each header is entered in several spellings, then stock names fill in for the first
 * five columns where they are still free. The resulting table is flattened into the map that
 * formulas are evaluated against. Where two columns claim a name, the order of entry decides, so
 * the order of the loops matters.
 */
#include "dialogs/dataeditor/sheet_aliases.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace pravix::dataeditor {

void AliasTable::set(const QString& name, int column) {
    for (auto& entry : entries_) {
        if (entry.first == name) {
            entry.second = column;
            return;
        }
    }
    entries_.emplace_back(name, column);
}

void AliasTable::set_if_absent(const QString& name, int column) {
    if (find(name) < 0) {
        entries_.emplace_back(name, column);
    }
}

int AliasTable::find(const QString& name) const {
    for (const auto& entry : entries_) {
        if (entry.first == name) {
            return entry.second;
        }
    }
    return -1;
}

QString normalised_header(const QString& text) {
    QString out = text.toLower();
    out.replace(QLatin1Char('-'), QLatin1Char('_'));
    return out;
}

// A later header takes over a spelling an earlier one entered: with headers "x" and "X", the name
// "x" ends up on column 1. Columns without header text add no names of their own.
AliasTable build_aliases(const HeaderTexts& headers) {
    static const QRegularExpression non_word(QStringLiteral("[^\\w]+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    AliasTable table;
    const int columns = static_cast<int>(headers.size());
    for (int c = 0; c < columns; ++c) {
        if (!headers[static_cast<std::size_t>(c)]) {
            continue;
        }
        const QString name = headers[static_cast<std::size_t>(c)]->trimmed();
        if (name.isEmpty()) {
            continue;
        }
        table.set(name, c);
        table.set(name.toLower(), c);
        table.set(normalised_header(name), c);
        // The last spelling drops everything but letters, digits and underscores: "Work-Fn (eV)"
        // is entered as itself, "work-fn (ev)", "work_fn (ev)" and "workfnev".
        QString word = name;
        word.remove(non_word);
        table.set(word.toLower(), c);
    }
    static const std::array<std::vector<const char*>, 5> fixed{{
        {"x", "xdata", "x_data", "X_Data"},
        {"y", "ydata", "y_data", "Y-Data"},
        {"\u03c3y", "sy", "sigma_y", "yerr"},
        {"\u03c3x", "sx", "sigma_x", "xerr"},
        {"w", "work", "work_column", "workcolumn", "Work"},
    }};
    // Runs after all headers are in, so a header called "y" on column 0 keeps that name and column
    // 1 does not get it. The position in the list is the column, and names of columns the table
    // lacks are left out, which makes them undefined in formulas.
    for (int c = 0; c < static_cast<int>(fixed.size()) && c < columns; ++c) {
        for (const char* name : fixed[static_cast<std::size_t>(c)]) {
            table.set_if_absent(QString::fromUtf8(name), c);
        }
    }
    return table;
}

// Later writes replace earlier ones, so the normalised headers of the second loop win over any
// alias of the same name.
std::map<std::string, int> environment_columns(const AliasTable& aliases, const HeaderTexts& headers) {
    std::map<std::string, int> out;
    for (const auto& [name, column] : aliases.entries()) {
        out[name.toStdString()] = column;
        out[name.toLower().toStdString()] = column;
    }
    for (std::size_t c = 0; c < headers.size(); ++c) {
        if (headers[c]) {
            out[normalised_header(*headers[c]).toStdString()] = static_cast<int>(c);
        }
    }
    return out;
}

std::map<QString, int> headers_map(const HeaderTexts& headers) {
    std::map<QString, int> out;
    for (std::size_t c = 0; c < headers.size(); ++c) {
        if (headers[c]) {
            out[*headers[c]] = static_cast<int>(c);
        }
    }
    return out;
}

}  // namespace pravix::dataeditor
