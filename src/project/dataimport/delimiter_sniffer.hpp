#pragma once
// The program's one delimiter detector: data files and the data editor's
// paste both find their delimiter here.

#include <optional>
#include <string_view>

namespace pravix::dataimport {

// How a delimited text is written.
struct Dialect {
    char delimiter = ',';
    char quotechar = '"';
    bool doublequote = true;        // a quote inside a quoted field is written twice
    bool skipinitialspace = false;  // blanks after a delimiter are not part of the next field
};

// Finds the delimiter of `sample` among `candidates` (for example "\t,:;|").
// Absent when no candidate fits.
//
// Two passes, as delimited-text libraries do it:
// 1. Quoted fields: a field that opens with ' or " right after a line start
//    or a candidate (a blank may follow the candidate) and closes before a
//    line end or a candidate. When such fields exist and at least one is
//    bordered by a candidate, the candidate seen most often around them is the
//    delimiter and the quote seen most often is the quote character.
// 2. Consistency: the lines that hold more than blanks are taken in chunks of ten (10, 20, ... lines,
//    until all are in). For each candidate, the number of occurrences per line
//    that most lines share (its mode) must be above zero and shared by at
//    least a threshold share of the lines, tried from 100 % down to 90 %. The
//    first chunk and threshold for which any candidate qualifies decide; among
//    several, comma, tab, semicolon and colon win in that order, then the
//    other candidates in the order given.
// skipinitialspace is true when every delimiter of the first line is followed
// by a blank; doublequote is false only when a quoted field holds a quote
// escaped by a backslash.
//
// `last_line_partial` tells that the sample was cut from a longer text, so
// its last line may be incomplete; that line is then left out of pass 2
// unless it is the only one.
std::optional<Dialect> sniff_dialect(std::string_view sample, std::string_view candidates,
                                     bool last_line_partial = false);

}  // namespace pravix::dataimport
