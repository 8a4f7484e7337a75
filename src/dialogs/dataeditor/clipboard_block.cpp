/*
 * Converts between a grid of texts and the delimited text of the clipboard. Writing uses tabs and
 * CRLF and quotes where needed. For pasting, paste_dialect picks the delimiter and quoting rules
 * from the first line, and read_block runs a character state machine under that dialect. The
 * reader goes line by line and signals each line's end separately, which lets a quoted field run
 * over several lines. Its status must be checked, as a failure leaves no records.
 */
#include "dialogs/dataeditor/clipboard_block.hpp"

#include <string>

namespace pravix::dataeditor {

namespace {

bool needs_quotes(const QString& field) {
    for (const QChar ch : field) {
        const char16_t c = ch.unicode();
        if (c == u'\t' || c == u'"' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

QString write_block(const Records& grid) {
    QString out;
    for (const auto& record : grid) {
        // A lone empty field is written as a quoted empty text, since a bare line end would read
        // back as a record with no fields.
        if (record.size() == 1 && record.front().isEmpty()) {
            out += QStringLiteral("\"\"\r\n");
            continue;
        }
        for (std::size_t j = 0; j < record.size(); ++j) {
            if (j > 0) {
                out += QLatin1Char('\t');
            }
            const QString& field = record[j];
            if (needs_quotes(field)) {
                // Quotes inside a field are doubled before the outer pair is added: a"b becomes
                // "a""b".
                QString inner = field;
                inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                out += QLatin1Char('"') + inner + QLatin1Char('"');
            } else {
                out += field;
            }
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

dataimport::Dialect paste_dialect(const QString& text) {
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    const QString sample = lf < 0 ? text : text.left(lf + 1);
    const std::string bytes = sample.toStdString();
    // Only tab and comma are offered as delimiters; when the line fits neither, the tab dialect
    // below is used.
    if (auto found = dataimport::sniff_dialect(bytes, "\t,")) {
        return *found;
    }
    dataimport::Dialect tab;
    tab.delimiter = '\t';
    tab.quotechar = '"';
    tab.doublequote = true;
    tab.skipinitialspace = false;
    return tab;
}

ReadBlock read_block(const QString& text, const dataimport::Dialect& dialect) {
    ReadBlock out;
    // QString holds UTF-16, so each unit counts as two bytes against the limit.
    if (static_cast<std::size_t>(text.size()) * 2 > kMaxPasteBytes) {
        out.status = ReadBlock::Status::too_large;
        return out;
    }
    enum class State { start_record, start_field, in_field, in_quoted, quote_in_quoted, eat_crnl };
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended.
    const char16_t delimiter = static_cast<unsigned char>(dialect.delimiter);
    const char16_t quote = static_cast<unsigned char>(dialect.quotechar);
    State state = State::start_record;
    std::vector<QString> fields;
    QString field;
    auto save_field = [&] {
        fields.push_back(field);
        field.clear();
    };
    auto fail = [&] {
        out.status = ReadBlock::Status::unreadable;
        out.records.clear();
    };
    // One character, or the end of a line (eol, after its LF).
    auto process = [&](char16_t c, bool eol) -> bool {
        const bool crlf = !eol && (c == u'\n' || c == u'\r');
        switch (state) {
            case State::start_record:
                if (eol) {
                    return true;
                }
                if (crlf) {
                    state = State::eat_crnl;
                    return true;
                }
                state = State::start_field;
                [[fallthrough]];
            case State::start_field:
                if (eol || crlf) {
                    save_field();
                    state = eol ? State::start_record : State::eat_crnl;
                } else if (c == quote) {
                    state = State::in_quoted;
                } else if (c == u' ' && dialect.skipinitialspace) {
                } else if (c == delimiter) {
                    save_field();
                } else {
                    field += QChar(c);
                    state = State::in_field;
                }
                return true;
            case State::in_field:
                if (eol || crlf) {
                    save_field();
                    state = eol ? State::start_record : State::eat_crnl;
                } else if (c == delimiter) {
                    save_field();
                    state = State::start_field;
                } else {
                    field += QChar(c);
                }
                return true;
            case State::in_quoted:
                // The LF was already added as an ordinary character, so the end of the line adds
                // nothing and the field goes on.
                if (eol) {
                } else if (c == quote) {
                    state = dialect.doublequote ? State::quote_in_quoted : State::in_field;
                } else {
                    field += QChar(c);
                }
                return true;
            case State::quote_in_quoted:
                if (!eol && c == quote) {
                    field += QChar(c);
                    state = State::in_quoted;
                } else if (!eol && c == delimiter) {
                    save_field();
                    state = State::start_field;
                } else if (eol || crlf) {
                    save_field();
                    state = eol ? State::start_record : State::eat_crnl;
                } else {
                    // Text after a closing quote joins the field, so "ab"c reads as abc.
                    field += QChar(c);
                    state = State::in_field;
                }
                return true;
            case State::eat_crnl:
                if (crlf) {
                    return true;
                }
                if (eol) {
                    state = State::start_record;
                    return true;
                }
                // After a CR only more line-end characters may follow on the line; "a\rb" makes
                // the whole paste unreadable.
                return false;
        }
        return true;
    };

    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // One line, up to and with its LF.
        qsizetype end = text.indexOf(QLatin1Char('\n'), i);
        end = end < 0 ? n : end + 1;
        for (qsizetype k = i; k < end; ++k) {
            const char16_t c = text.at(k).unicode();
            if (c == 0 || !process(c, false)) {
                fail();
                return out;
            }
        }
        // Sent after the last line too, even without an LF, so that its final field is saved.
        process(0, true);
        // Any other state here means an open quoted field, so the record is kept back and
        // continues on the next line. A blank line gives a record without fields.
        if (state == State::start_record) {
            out.records.push_back(std::move(fields));
            fields.clear();
            if (out.records.size() > kMaxPasteRecords) {
                out.status = ReadBlock::Status::too_large;
                out.records.clear();
                return out;
            }
        }
        i = end;
    }
    // The text ended inside a quoted field: keep what was read.
    if (state != State::start_record && state != State::eat_crnl &&
        (!field.isEmpty() || state == State::in_quoted)) {
        save_field();
        out.records.push_back(std::move(fields));
    }
    return out;
}

}  // namespace pravix::dataeditor
