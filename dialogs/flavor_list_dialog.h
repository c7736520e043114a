#pragma once

#include <QDialog>
#include <QString>

#include "moravdialogs.h"

class QComboBox;
class QListWidget;

namespace pavo::dialogs {

// "Flavor list": one name of the host's list, in a list box or a drop-down list.
class FlavorListDialog : public QDialog {
    Q_OBJECT
  public:
    FlavorListDialog(CMvDlgFlavors* host, QWidget* parent, const char* title,
                     const QString& preselect, int listStyle);

    // The chosen text after OK ("" for "Default").
    const QString& chosen() const { return chosen_; }

  private:
    void ok();

    bool useList_;
    QListWidget* list_;
    QComboBox* drop_;
    QString chosen_;
};

}  // namespace pavo::dialogs
