#pragma once
// A table whose Return / Enter key moves on to the cell below and edits it.

#include <QTableWidget>

namespace pravix {

class CustomTableWidget : public QTableWidget {
    Q_OBJECT

public:
    explicit CustomTableWidget(QWidget* parent = nullptr);
    CustomTableWidget(int rows, int columns, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setup();
    // Makes (row + 1, column) current and edits it, unless row is the last.
    void edit_next_row(int row, int column);
};

}  // namespace pravix
