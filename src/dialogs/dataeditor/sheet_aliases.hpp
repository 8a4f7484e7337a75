#pragma once
// The names by which cell formulas reach the columns of the data editor's
// table, worked out from the header texts alone (no widgets).

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pravix::dataeditor {

// Name to column, in the order the names were first entered; entering a
// name again moves its column, not its place.
class AliasTable {
public:
    void set(const QString& name, int column);
    void set_if_absent(const QString& name, int column);
    // The column of a name compared exactly, or -1.
    int find(const QString& name) const;
    const std::vector<std::pair<QString, int>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, int>> entries_;
};

// One entry per column: the header text, absent for a column without a
// header item.
using HeaderTexts = std::vector<std::optional<QString>>;

// The header names of every column (trimmed, lower case, "-" as "_", word
// characters only), then the fixed names of columns 0 to 4 where no header
// took them.
AliasTable build_aliases(const HeaderTexts& headers);

// The column each name of a row's environment reads: every alias and its
// lower-case form, then each header in lower case with "-" as "_".
std::map<std::string, int> environment_columns(const AliasTable& aliases, const HeaderTexts& headers);

// Header text to column; a later column wins.
std::map<QString, int> headers_map(const HeaderTexts& headers);

// Lower case with every "-" as "_", as header texts are compared.
QString normalised_header(const QString& text);

}  // namespace pravix::dataeditor
