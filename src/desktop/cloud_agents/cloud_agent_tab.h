// The Cloud Agent tab: the error box, the service card (state, Configure,
// switch) with the Base URL and API Key form and its remove confirmation,
// the note, and the agent grid with its filter chips, Import all and
// Refresh. Drawn from its model at each change; the form's fields keep what
// is typed until the model makes them anew.
#pragma once

#include "desktop/cloud_agents/cloud_agents_model.h"
#include "desktop/cloud_agents/model_tab.h"
#include "desktop/cloud_agents/tab_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirvane::desktop {

class CloudAgentTab : public ModelTab<CloudAgentsModel> {
 public:
  CloudAgentTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);
  void refresh() override;

 private:
  void build_grid();

  QLabel* error_ = nullptr;
  QLabel* loading_ = nullptr;
  QPushButton* retry_load_ = nullptr;
  QFrame* card_ = nullptr;
  QLabel *dot_ = nullptr, *state_ = nullptr, *subtitle_ = nullptr;
  QPushButton *retry_ = nullptr, *configure_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QWidget* form_ = nullptr;
  QLineEdit* base_url_ = nullptr;
  SecretLineEdit* api_key_ = nullptr;
  QWidget *form_buttons_ = nullptr, *confirm_row_ = nullptr;
  QPushButton *remove_ = nullptr, *cancel_edit_ = nullptr, *save_ = nullptr;
  QWidget* note_row_ = nullptr;
  QLabel* note_ = nullptr;
  QWidget* grid_ = nullptr;
};

}  // namespace mirvane::desktop
