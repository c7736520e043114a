#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace pavo::dialogs {

// The "Warning" asked before deleting a layer that has objects.
class DeleteLayerDialog : public QDialog {
    Q_OBJECT
  public:
    enum Result { YES = 1, YES_TO_ALL = 2, NO = 3, CANCEL = 4 };

    DeleteLayerDialog(QWidget* parent, int selectedCount);
    // Shows the dialog for one layer; one of Result.
    int ask(const QString& layerName);

    void reject() override;

  private:
    int selectedCount_ = 1;
    QString layerName_;
    QLabel* name_;
    QPushButton* yesToAll_;
};

}  // namespace pavo::dialogs
