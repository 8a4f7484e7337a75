#pragma once
// The numbers of a line's data rows read straight into arrays, for rows of
// the plain shape a project writes, without making them a text file first.

#include "core/model/types.hpp"
#include "project/dataset_rows.hpp"

#include <cstddef>
#include <optional>

namespace pravix::project {

struct RowColumns {
    Array x, y;
    Array yerr;  // empty for rows of two fields
    Array xerr;  // empty for rows of fewer than four fields
    std::size_t fields = 0;
};

// The columns when every row holds the same number (two to four) of
// TAB-separated fields and each field is a finite number in plain digits
// (sign, point, exponent): the rows a data-file read would take whole,
// without header, blank or NaN rows. Absent otherwise, and for no rows or
// more than a data file may hold; the caller then reads them as a file.
std::optional<RowColumns> row_columns(const Rows& rows);

}  // namespace pravix::project
