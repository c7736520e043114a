#pragma once

#include <QDialog>

#include "moravdialogs.h"

namespace pavo::dialogs {

// "Filter Select": a sheet with the "Object Options" page of object-filter check boxes. The page
// keeps its boxes to itself: nothing in the library reads them.
class CPickObjectSheet : public QDialog {
    Q_OBJECT
  public:
    CPickObjectSheet(CPickObjectsDlg* owner, QWidget* parent);
    CPickObjectsDlg* owner() const { return owner_; }

  private:
    CPickObjectsDlg* owner_;
};

}  // namespace pavo::dialogs
