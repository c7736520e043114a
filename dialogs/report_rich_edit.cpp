/*
 * A read-only, non-wrapping text control that keeps two copies of what is appended. text_,
 * returned by reportText, holds the text with every line end turned into CR LF; the display copy
 * has one line break per CR LF and is inserted at the end of the document. Escape closes the
 * owning dialog with code 2.
 */
#include "report_rich_edit.h"

#include <QDialog>
#include <QKeyEvent>
#include <QTextCursor>

CReportRichEdit::CReportRichEdit(QWidget* parent, bool insidePage)
    : QTextEdit(parent), insidePage_(insidePage) {
    setReadOnly(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::StyledPanel);
}

int CReportRichEdit::append(const char* text) {
    if (!text)
        return 0;
    std::string expanded;
    // Each CR and each LF becomes its own CR LF. So "a\r\nb" expands to "a\r\n\r\nb", 6 bytes (the
    // return value), and shows as two line breaks.
    for (const char* p = text; *p; ++p) {
        if (*p == '\n' || *p == '\r') {
            expanded += "\r\n";
        } else {
            expanded += *p;
        }
    }
    // Shown text: one paragraph break per CR LF pair.
    std::string plain;
    for (size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] == '\r' && i + 1 < expanded.size() && expanded[i + 1] == '\n') {
            plain += '\n';
            ++i;
        } else {
            plain += expanded[i];
        }
    }
    text_ += expanded;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size())));
    return static_cast<int>(expanded.size());
}

void CReportRichEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Inside a page the owning window is the sheet; either way, the dialog ends with Cancel.
        (void)insidePage_;
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            dialog->done(2);
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}
