// The Cloud Agent tab: the error box, the service card (state, Configure,
// switch) with the Base URL and API Key form and its remove confirmation,
// the note, and the agent grid with its filter chips, Import all and
// Refresh. Drawn from its model at each change; the form's fields keep what
// is typed until the model makes them anew.
#pragma once

#include "desktop/cloud_agents/cloud_agents_model.h"
#include "desktop/cloud_agents/cloud_agents_tabs.h"
#include "desktop/cloud_agents/tab_parts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace mirvane::desktop {

class CloudAgentTab : public IntegrationTab {
 public:
  CloudAgentTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);
  ~CloudAgentTab() override;

  void set_device(std::optional<std::string> device) override { model_->set_device(std::move(device)); }
  void ensure_loaded() override { model_->ensure_loaded(); }
  void reload() override { model_->load(); }
  void tab_clicked() override {
    if (!model_->overview() && !model_->loading()) model_->load();
  }
  bool busy() const override { return model_->saving(); }
  std::optional<std::string> error() const override { return model_->error(); }
  CloudAgentsModel& model() { return *model_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build_grid();

  CloudTabsDeps deps_;
  std::unique_ptr<CloudAgentsModel> model_;
  uint64_t connection_ = 0;
  uint64_t shown_opening_ = 0;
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
