// The Zari Bot tab: the error box, then loading, Retry, the sign-in card,
// or the header card with its switch, the notice, the editor (setup prompt,
// name, description, URL, method and masked secret) and the cards of the
// webhook bots with Chat, Edit and Delete. Drawn from its model at each
// change; the editor's fields keep what is typed until the model opens it
// anew.
#pragma once

#include "desktop/cloud_agents/cloud_agents_tabs.h"
#include "desktop/cloud_agents/tab_parts.h"
#include "desktop/cloud_agents/zari_bots_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace mirvane::desktop {

class ZariBotTab : public IntegrationTab {
 public:
  ZariBotTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);
  ~ZariBotTab() override;

  void set_device(std::optional<std::string> device) override { model_->set_device(std::move(device)); }
  void ensure_loaded() override { model_->ensure_loaded(); }
  void reload() override { model_->load(); }
  void tab_clicked() override {
    if (!model_->overview() && !model_->loading()) model_->load();
  }
  bool busy() const override { return model_->saving(); }
  std::optional<std::string> error() const override { return model_->error(); }
  ZariBotsModel& model() { return *model_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* build_editor();
  void build_list();

  CloudTabsDeps deps_;
  std::unique_ptr<ZariBotsModel> model_;
  uint64_t connection_ = 0;
  uint64_t shown_opening_ = 0;
  QLabel* error_ = nullptr;
  QLabel* loading_ = nullptr;
  QPushButton* retry_load_ = nullptr;
  QFrame* sign_in_ = nullptr;
  QLabel* sign_in_hint_ = nullptr;
  QPushButton* go_cloud_ = nullptr;
  QFrame* header_ = nullptr;
  QLabel *dot_ = nullptr, *status_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QWidget* notice_row_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* editor_ = nullptr;
  QLabel* editor_title_ = nullptr;
  QPushButton* copy_prompt_ = nullptr;
  QLineEdit *name_ = nullptr, *description_ = nullptr, *url_ = nullptr;
  SecretLineEdit* secret_ = nullptr;
  QPushButton *auth_mode_ = nullptr, *cancel_ = nullptr, *save_ = nullptr;
  QWidget* list_ = nullptr;
};

}  // namespace mirvane::desktop
