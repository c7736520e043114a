#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace pavo::dialogs {

// "Show Filtered Layers": the name pattern and the five state/object flags of the Filtered mode.
class FilterLayersDialog : public QDialog {
    Q_OBJECT
  public:
    // helpKey is called on F1 (the owner decides whether help is available).
    FilterLayersDialog(QWidget* parent, std::function<void()> helpKey);

    // Exchanged values: on, off, locked, with objects, no objects; the pattern.
    bool flags[5] = {true, true, true, true, true};
    QString pattern;

    int run();

  private:
    QCheckBox* boxes_[5];
    QLineEdit* match_;
};

}  // namespace pavo::dialogs
