#pragma once
// The dialog in which the user says which columns of a data file hold x, y,
// sigma-y and sigma-x. It knows only the column count and whether the file
// has a header row; every run starts from the same choices.

#include <QDialog>

#include "core/model/fit_records.hpp"

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace pravix {

class ColumnWindow : public QDialog {
    Q_OBJECT
public:
    ColumnWindow(int columns, bool header, int px, QWidget* parent = nullptr);

    // Done: builds the mapping; a column chosen twice puts the choosers
    // back to their first items and keeps the dialog open.
    void close_window();

    int columns = 2;
    int px = 9;
    bool useheader = false;
    ColumnMapping colorder;

    QComboBox* xcolumn = nullptr;
    QComboBox* ycolumn = nullptr;
    QComboBox* wcolumn = nullptr;
    QComboBox* xwcolumn = nullptr;
    QCheckBox* headchk = nullptr;
    QPushButton* done = nullptr;
    QVBoxLayout* mainlayout = nullptr;

private:
    void reset_choosers();
};

}  // namespace pravix
