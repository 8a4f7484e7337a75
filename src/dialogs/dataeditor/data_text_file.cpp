/*
 * Turns the table's columns into the bytes of a data text file, together with the mapping that
 * tells which column holds what. The file name decides extension and delimiter; the presence flags
 * decide between two, three and four columns. Nothing is written to disk here.
 */
#include "dialogs/dataeditor/data_text_file.hpp"

#include <QFileInfo>

#include <cmath>
#include <limits>

#include "core/text/number_text.hpp"

namespace pravix::dataeditor {

namespace {

#ifdef Q_OS_WIN
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

void put(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "nan";
    } else {
        out += num::scientific(v, 11);
    }
}

}  // namespace

QString with_data_extension(const QString& name) {
    for (const char* ext : {".txt", ".csv", ".pxt"}) {
        if (name.endsWith(QLatin1String(ext), Qt::CaseSensitive)) {
            return name;
        }
    }
    return name + QStringLiteral(".txt");
}

char data_delimiter(const QString& name) {
    const QString base = QFileInfo(name).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && base.mid(dot) == QStringLiteral(".csv")) {
        return ',';
    }
    return '\t';
}

// xdata sets the row count, and ydata must be at least as long, since it is read by the same
// index.
DataText data_text(const TableData& data, char delimiter) {
    DataText out;
    const std::size_t rows = data.xdata.size();
    // Works on a copy. NaN compares unequal to zero, so a column of zeros and a NaN is kept, while
    // an empty or all-zero one becomes NaN in every row.
    std::vector<double> sy = data.ywdata;
    bool any_nonzero = false;
    for (const double v : sy) {
        any_nonzero = any_nonzero || v != 0.0;
    }
    if (!any_nonzero) {
        sy.assign(rows, std::numeric_limits<double>::quiet_NaN());
    }
    int columns = 2;
    // Sigma-x is tested first because it sits in the fourth column: sigma-y is then written even
    // when ywtck is false, as NaN if nothing was given.
    if (data.xwtck) {
        columns = 4;
        out.mapping = ColumnMapping{.x_col = 0, .y_col = 1, .yerr_col = 2, .xerr_col = 3, .total_cols = 4};
        out.bytes = std::string("# Pravix 4 Columns") + kLineEnd;
    } else if (data.ywtck) {
        columns = 3;
        out.mapping = ColumnMapping{.x_col = 0, .y_col = 1, .yerr_col = 2, .total_cols = 3};
        out.bytes = std::string("# Pravix 3 Columns") + kLineEnd;
    } else {
        out.mapping = ColumnMapping{.x_col = 0, .y_col = 1, .total_cols = 2};
    }
    // Room for 19 bytes a value: "-1.23456789012e-12" has 18 characters, plus a delimiter. A
    // longer exponent only makes the string grow.
    out.bytes.reserve(out.bytes.size() + rows * static_cast<std::size_t>(columns) * 19);
    for (std::size_t r = 0; r < rows; ++r) {
        put(out.bytes, data.xdata[r]);
        out.bytes += delimiter;
        put(out.bytes, data.ydata[r]);
        if (columns >= 3) {
            out.bytes += delimiter;
            put(out.bytes, r < sy.size() ? sy[r] : std::numeric_limits<double>::quiet_NaN());
        }
        if (columns == 4) {
            out.bytes += delimiter;
            put(out.bytes,
                r < data.xwdata.size() ? data.xwdata[r] : std::numeric_limits<double>::quiet_NaN());
        }
        out.bytes += kLineEnd;
    }
    return out;
}

}  // namespace pravix::dataeditor
