#pragma once
// Every modal question of the program goes through the installed prompter,
// so that tests answer boxes and dialogs without a nested event loop.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
class QDialog;
class QMenu;
class QMessageBox;
class QWidget;

namespace pravix {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Runs a fully built box; returns the button pressed, or none when the
    // box was dismissed without one.
    virtual QAbstractButton* ask(QMessageBox& box);
    // Runs a dialog modally and returns its result code (print dialogs
    // and the program's own windows run through here too).
    virtual int run(QDialog& dialog);

    // File choice: the chosen path, or empty when cancelled. `filter` holds
    // ";;"-separated filters; `selected_filter`, when given, is read as the
    // preselected filter and set to the one chosen.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter, QString* selected_filter = nullptr);
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter, QString* selected_filter = nullptr);
    virtual QString existing_directory(QWidget* parent, const QString& caption, const QString& dir);

    // Text input: the text entered, or none when cancelled.
    virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                        const QString& initial = {});
    // A choice from a list: the item chosen, or none when cancelled.
    virtual std::optional<QString> item(QWidget* parent, const QString& title, const QString& label,
                                        const QStringList& items, int current = 0);

    // A popup menu at a global position: the action chosen, or none.
    virtual QAction* menu(QMenu& menu, const QPoint& global_pos);

    // A colour picker: the colour chosen, or none when cancelled.
    virtual std::optional<QColor> colour(QWidget* parent, const QColor& initial, const QString& title);
};

// The prompter in use (the default one runs exec()).
Prompter& prompter();

// Installs another prompter (none restores the default); returns the old one.
std::unique_ptr<Prompter> set_prompter(std::unique_ptr<Prompter> p);

// What a box showed, as a test or a log reads it.
struct BoxRecord {
    QString title;
    QString text;
    QString informative;
    QString detailed;
    int icon = 0;         // QMessageBox::Icon
    QStringList buttons;  // button texts, in the box's order
    bool has_parent = false;
    int font_pixel_size = -1;  // the box's own font, -1 when inherited
};

BoxRecord record_box(const QMessageBox& box);

// A prompter answering from a script: each box is recorded, and `answer`
// picks the button (by its text or standard role), none for a dismissal.
class ScriptedPrompter : public Prompter {
public:
    using BoxAnswer = std::function<QAbstractButton*(QMessageBox&)>;
    using DialogAnswer = std::function<int(QDialog&)>;

    explicit ScriptedPrompter(BoxAnswer answer = {}, DialogAnswer dialog = {});
    QAbstractButton* ask(QMessageBox& box) override;
    int run(QDialog& dialog) override;
    QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                      QString* selected_filter = nullptr) override;
    QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                      QString* selected_filter = nullptr) override;
    QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) override;
    std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = {}) override;
    std::optional<QString> item(QWidget* parent, const QString& title, const QString& label,
                                const QStringList& items, int current = 0) override;
    QAction* menu(QMenu& menu, const QPoint& global_pos) override;
    std::optional<QColor> colour(QWidget* parent, const QColor& initial, const QString& title) override;

    // What each seam was asked, in order.
    struct FileRequest {
        QString kind;  // "open", "save" or "directory"
        QString caption;
        QString dir;
        QString filter;
        QString selected_filter;
    };
    std::vector<BoxRecord> boxes;
    QStringList dialogs;  // window titles of the dialogs run
    std::vector<FileRequest> file_requests;
    QStringList text_requests;       // the labels of text and item inputs
    std::vector<QStringList> menus;  // the action texts of each menu shown

    // Answers, taken front first; an empty queue answers "cancelled".
    // A file answer may name the filter too, as "path;;filter".
    QStringList file_answers;
    std::vector<std::optional<QString>> text_answers;
    QStringList menu_answers;  // action texts (mnemonics ignored); "" for none
    std::vector<std::optional<QColor>> colour_answers;

    // The button of `box` whose text is `text` (mnemonics ignored), or none.
    static QAbstractButton* button_by_text(QMessageBox& box, const QString& text);

private:
    BoxAnswer answer_;
    DialogAnswer dialog_;
};

// Installs a prompter for a scope and puts the previous one back.
class ScopedPrompter {
public:
    explicit ScopedPrompter(std::unique_ptr<Prompter> p);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;
    Prompter& get() { return *current_; }

private:
    Prompter* current_;
    std::unique_ptr<Prompter> previous_;
};

}  // namespace pravix
