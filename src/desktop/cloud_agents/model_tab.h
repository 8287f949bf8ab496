// The part the two tabs share: a tab over its model (the cloud-agent or
// the webhook-bot one), the page's loads and device passed on to it, and
// the view drawn again at each of the model's changes.
#pragma once

#include "desktop/cloud_agents/cloud_agents_tabs.h"

#include <QShowEvent>

#include <memory>

namespace mirvane::desktop {

template <class Model>
class ModelTab : public IntegrationTab {
 public:
  ModelTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent)
      : IntegrationTab(parent), deps_(std::move(deps)), model_(std::make_unique<Model>(deps_.sources, std::move(device))) {}
  ~ModelTab() override { model_->changed.disconnect(connection_); }

  void set_device(std::optional<std::string> device) override { model_->set_device(std::move(device)); }
  void ensure_loaded() override { model_->ensure_loaded(); }
  void reload() override { model_->load(); }
  void tab_clicked() override {
    if (!model_->overview() && !model_->loading()) model_->load();
  }
  bool busy() const override { return model_->saving(); }
  bool has_data() const override { return model_->overview().has_value(); }
  bool loading() const override { return model_->loading(); }
  std::optional<std::string> error() const override { return model_->error(); }
  const std::optional<std::string>& device() const override { return model_->device(); }
  Model& model() { return *model_; }
  virtual void refresh() = 0;

 protected:
  // Called once the view is built: draws it now and at each change.
  void follow_model() {
    connection_ = model_->changed.connect([this] {
      refresh();
      notify_change();
    });
    refresh();
  }
  // A tab drawn without data, load or error loads.
  void showEvent(QShowEvent* event) override {
    IntegrationTab::showEvent(event);
    model_->ensure_loaded();
  }

  CloudTabsDeps deps_;
  std::unique_ptr<Model> model_;
  // The form opening whose texts the view's fields show.
  uint64_t shown_opening_ = 0;

 private:
  uint64_t connection_ = 0;
};

}  // namespace mirvane::desktop
