#pragma once
// Timed status messages in the message pane: each message stays for its
// whole display time; a timer of an earlier message leaves a later one alone.

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QTextEdit;

namespace pravix {

class TimedText {
public:
    explicit TimedText(QTextEdit* pane);

    // Shows `txt` (rich text when it looks like markup), paints it at once
    // and clears the pane after `seconds`, unless another message came since.
    void show(const QString& txt, double seconds = 5.0);

    std::uint64_t generation() const { return generation_; }

private:
    QPointer<QTextEdit> pane_;
    std::uint64_t generation_ = 0;
};

}  // namespace pravix
