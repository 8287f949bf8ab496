/*
 * Works out which devices a settings page can be switched to and offers them through a button with
 * a menu. show_mirror() builds the list from the mirrored state and hands it to show_choices(),
 * which stores it and labels the button; each click then builds a new menu from the stored list.
 * Picking an item only calls `chosen`, so the label and the tick change when the owner next shows
 * a selection. An entry without an id is this device.
 */
#include "desktop/settings/device_picker.h"

#include "core/links/remote/local_device_name.h"
#include "core/model/devices/device_entry.h"
#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/settings/settings_page_widget.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Null when the value is no object, the key is absent or the field is not a string. The pointer
// leads into `v` and is valid only as long as that is.
const std::string* text_field(const base::codec::Value& v, const char* key) {
  const base::codec::Value* f = v.is_object() ? v.find(key) : nullptr;
  return f && f->is_string() ? &f->as_string() : nullptr;
}

bool has_entry(const std::vector<AgentDeviceChoice>& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const AgentDeviceChoice& c) { return c.id == id; });
}

// Menu texts read "&" as a mnemonic: names from data keep theirs.
QString literal(const std::string& s) { return QString::fromStdString(s).replace('&', QStringLiteral("&&")); }

}  // namespace

const char* device_picker_id(DevicePageKind kind) {
  switch (kind) {
    case DevicePageKind::Agents: return "agent-device-filter";
    case DevicePageKind::Tasks: return "task-device-filter";
    case DevicePageKind::Workspaces: return "workspace-device-filter";
    case DevicePageKind::Integrations: return "integration-device-filter";
    // Leaves the switch for the return below, which also gives a value outside the enum a defined
    // result.
    case DevicePageKind::Automation: break;
  }
  return "automation-device-filter";
}

// Tries the host's own name, then the recorded fallback, then the part after "ssh:", then a
// general phrase, skipping empty names. "ssh:build1" becomes "build1", while a bare "ssh:" has
// nothing after its four characters and gets the phrase.
std::string settings_device_name(const MirrorState* state, const std::string& device,
                                 const std::optional<std::string>& fallback) {
  if (state)
    for (const auto& h : state->hosts) {
      const std::string* id = text_field(h, "id");
      const std::string* name = text_field(h, "name");
      if (id && *id == device && name && !name->empty()) return *name;
    }
  if (fallback && !fallback->empty()) return *fallback;
  if (device.rfind("ssh:", 0) == 0 && device.size() > 4) return device.substr(4);
  return core::i18n_translate_owned("another machine");
}

// This device comes first and is the only entry without a state; hosts follow, then devices named
// by tasks or workspaces, then the selection.
std::vector<AgentDeviceChoice> settings_device_choices(const MirrorState* state, DevicePageKind kind,
                                                       const std::string& local_name, const AgentDevice& selection) {
  std::vector<AgentDeviceChoice> out{{std::nullopt, local_name}};
  if (!state) return out;
  for (const auto& host : state->hosts) {
    auto d = core::peer::Device::deserialize(host);
    // Skips hosts that cannot be read, this device itself, which is already listed, hosts with
    // neither `shares` nor `ssh`, and repeated ids.
    if (!d.ok() || d->is_self || !(d->shares || d->ssh) || has_entry(out, d->id)) continue;
    out.push_back({d->id, d->name.empty() ? settings_device_name(state, d->id) : d->name});
  }
  // Keeps devices that stored items still refer to although no listed host matches. An item
  // without a device belongs to this one and adds nothing.
  auto add_named = [&](const std::optional<std::string>& device, const std::optional<std::string>& recorded) {
    if (!device || has_entry(out, *device)) return;
    out.push_back({*device, settings_device_name(state, *device, recorded)});
  };
  if (kind == DevicePageKind::Tasks)
    for (const core::ScheduledTask& t : state->store.tasks) add_named(t.device, t.context.machine_name);
  if (kind == DevicePageKind::Workspaces)
    for (const core::Workspace& w : state->store.workspaces) add_named(w.device, w.device_name);
  // A selected device that appears nowhere else still gets an entry, so the button can show its
  // name.
  if (selection && !has_entry(out, *selection)) out.push_back({*selection, settings_device_name(state, *selection)});
  return out;
}

SettingsDevicePicker::SettingsDevicePicker(std::string_view title, DevicePageKind kind, QWidget* parent)
    : QWidget(parent), local_name_(core::local_device_name()) {
  setObjectName(QString::fromLatin1(device_picker_id(kind)) + "-heading");
  auto* row = new QHBoxLayout(this);
  // The Settings window's close button stands over the page's top right
  // corner: the button keeps clear of it.
  row->setContentsMargins(0, 0, 24, 0);
  row->setSpacing(12);
  title_ = new QLabel(tr_text(title), this);
  style_page_title(title_);
  row->addWidget(title_, 1);
  button_ = new QPushButton(this);
  button_->setObjectName(device_picker_id(kind));
  button_->setIconSize(QSize(16, 16));
  row->addWidget(button_, 0, Qt::AlignVCenter);
  QObject::connect(button_, &QPushButton::clicked, this, [this] {
    QMenu* menu = build_menu();
    // popup() returns at once, so the menu has to outlive this handler; it opens at the button's
    // lower left corner.
    menu->popup(button_->mapToGlobal(QPoint(0, button_->height())));
  });
  paint_icon();
}

void SettingsDevicePicker::show_mirror(const MirrorState* state, DevicePageKind kind, AgentDevice selection,
                                       bool busy) {
  // The list is built first because it reads `selection`, which the next line moves away.
  auto choices = settings_device_choices(state, kind, local_name_, selection);
  show_choices(std::move(choices), std::move(selection), busy);
}

void SettingsDevicePicker::show_choices(std::vector<AgentDeviceChoice> choices, AgentDevice selection, bool busy) {
  choices_ = std::move(choices);
  selection_ = std::move(selection);
  // Stays "Device" when no choice matches the selection.
  QString label = tr_text("Device");
  for (const AgentDeviceChoice& c : choices_)
    if (c.id == selection_) label = QString::fromStdString(c.name);
  button_->setText(label);
  button_->setToolTip(label);
  button_->setEnabled(!busy);
}

QMenu* SettingsDevicePicker::build_menu() {
  auto* menu = new QMenu(button_);
  menu->setObjectName(button_->objectName() + "-menu");
  // Each click makes a new menu, so without this the closed ones would pile up under the button.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (size_t i = 0; i < choices_.size(); ++i) {
    const AgentDeviceChoice& c = choices_[i];
    // This device's badge stands in the item's right-hand column.
    QString label = literal(c.name);
    if (!c.id) label += '\t' + tr_text("This device");
    QAction* action = menu->addAction(label);
    action->setObjectName(QStringLiteral("device-choice-%1").arg(i));
    action->setCheckable(true);
    action->setChecked(c.id == selection_);
    // The id is copied because show_choices() may replace the list while the menu is open, which
    // would leave a reference into it dangling.
    QObject::connect(action, &QAction::triggered, this, [this, id = c.id] {
      if (chosen) chosen(id);
    });
  }
  return menu;
}

void SettingsDevicePicker::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The icon is a pixmap drawn in one palette colour, so it does not follow a theme change unless
  // it is drawn again.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) paint_icon();
}

void SettingsDevicePicker::paint_icon() {
  // The pixel ratio is passed along so that the 16-unit icon stays sharp on scaled displays.
  button_->setIcon(QIcon(kit_icon_pixmap(renders_, "monitor", palette().color(QPalette::PlaceholderText), 16,
                                         devicePixelRatioF())));
}

}  // namespace mirvane::desktop
