#pragma once

#include <QTextEdit>

#include <string>

// The read-only report control. Every line feed or carriage return appended becomes a carriage
// return and a line feed; Escape ends the dialog that owns it (the sheet, inside a page) with
// Cancel.
class CReportRichEdit : public QTextEdit {
    Q_OBJECT
public:
    CReportRichEdit(QWidget* parent, bool insidePage);
    // Appends the text (no length limit); returns the length of the expanded text.
    int append(const char* text);
    // The whole text as appended, CR LF line ends included.
    const std::string& reportText() const { return text_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string text_;
    bool insidePage_;
};
