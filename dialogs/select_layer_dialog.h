#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "moravdialogs.h"

class QListWidget;

namespace pavo::dialogs {

// One layer as the pick list keeps it.
struct LayerPick {
    uint32_t colour = 0;  // as the host returned it
    int offered = 0;
    std::string name;  // at most 299 characters
};

// "Select Layer": one or several of the host's layers, each with its colour swatch.
class SelectLayerDialog : public QDialog {
    Q_OBJECT
  public:
    SelectLayerDialog(CMvDlgSelLayers* host, QWidget* parent, const char* title, int layerCount,
                      int currentLayer, int listStyle);

    QListWidget* activeList() const { return list_; }
    const std::vector<LayerPick>& picks() const { return picks_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void load(bool offerAll);
    void ok();

    CMvDlgSelLayers* host_;
    QListWidget* list_;
    std::vector<LayerPick> picks_;
    int currentLayer_;
};

}  // namespace pavo::dialogs
