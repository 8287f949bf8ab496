// The Zari Bot tab: the error box, then loading, Retry, the sign-in card,
// or the header card with its switch, the notice, the editor (setup prompt,
// name, description, URL, method and masked secret) and the cards of the
// webhook bots with Chat, Edit and Delete. Drawn from its model at each
// change; the editor's fields keep what is typed until the model opens it
// anew.
#pragma once

#include "desktop/cloud_agents/model_tab.h"
#include "desktop/cloud_agents/tab_parts.h"
#include "desktop/cloud_agents/zari_bots_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirvane::desktop {

class ZariBotTab : public ModelTab<ZariBotsModel> {
 public:
  ZariBotTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);
  void refresh() override;

 private:
  QWidget* build_editor();
  void build_list();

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
