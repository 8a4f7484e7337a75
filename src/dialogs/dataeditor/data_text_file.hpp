#pragma once
// The data text file the data editor writes, built without widgets: the
// table's numbers, the file's layout and the column mapping it implies.

#include <QString>

#include <string>
#include <vector>

#include "core/model/fit_records.hpp"

namespace pravix::dataeditor {

// The four data columns of the table, row by row.
struct TableData {
    std::vector<double> xdata;
    std::vector<double> ydata;
    std::vector<double> ywdata;  // empty unless ywtck and sigma-y was asked for
    bool ywtck = false;          // some row holds a sigma-y number
    std::vector<double> xwdata;
    bool xwtck = false;
};

// The name with ".txt" appended unless it ends in ".txt", ".csv" or ".pxt"
// (letter case counts).
QString with_data_extension(const QString& name);

// ',' when the extension of the last path component is exactly ".csv"
// (a leading "." of the component does not count), else '\t'.
char data_delimiter(const QString& name);

struct DataText {
    std::string bytes;
    ColumnMapping mapping;
};

// The file: "# Pravix 4 Columns" (sigma-x numbers) or "# Pravix 3 Columns"
// (sigma-y numbers) first, none for x and y alone; values in "%.11e", NaN
// as "nan"; sigma-y all NaN when no sigma-y value is nonzero; every line
// ends with the platform's line break.
DataText data_text(const TableData& data, char delimiter);

}  // namespace pravix::dataeditor
