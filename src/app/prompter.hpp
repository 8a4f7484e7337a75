#pragma once
// Every modal question of the program goes through the installed prompter,
// so that tests answer boxes and dialogs without a nested event loop.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QDialog;
class QMessageBox;

namespace pravix {

class Prompter {
public:
    virtual ~Prompter() = default;
    // Runs a fully built box; returns the button pressed, or none when the
    // box was dismissed without one.
    virtual QAbstractButton* ask(QMessageBox& box);
    // Runs a dialog modally and returns its result code.
    virtual int run(QDialog& dialog);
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

    std::vector<BoxRecord> boxes;
    QStringList dialogs;  // window titles of the dialogs run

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
