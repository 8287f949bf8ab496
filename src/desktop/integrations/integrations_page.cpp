/*
 * Builds the page's widgets in the constructor and afterwards mostly shows, hides and relabels
 * them. A click goes to the model or straight to the Settings entity, and `refresh` reads the
 * outcome back, so the widgets hold no state of their own that counts. `refresh` first lets the
 * model start the shown tab's load, then updates the picker, the tab bar and the stack, and ends
 * in the shown tab's own refresh. The arrays of four and the stack's pages share one index, the
 * tab's enum value, so the enum and `kIntegrationsTabs` must keep the same order.
 */
#include "desktop/integrations/integrations_page.h"

#include "desktop/integrations/im_channel_parts.h"
#include "desktop/integrations/im_channels_tab.h"
#include "desktop/integrations/integrations_views.h"
#include "desktop/kit/page_stack.h"
#include "desktop/settings/page_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// The label comes as a string view, so its length is passed along instead of relying on a closing
// null. The result serves as an object name and is left untranslated, which keeps the buttons
// findable in any language.
QString label_of(IntegrationsTab tab) {
  const std::string_view l = integrations_tab_label(tab);
  return QString::fromUtf8(l.data(), static_cast<int>(l.size()));
}

const char* kErrorStyle = "color:#d0423a;background:rgba(208,66,58,0.08);padding:6px 10px;border-radius:6px;";
const char* kNoticeStyle = "background:rgba(128,128,128,0.14);padding:6px 10px;border-radius:6px;";

}  // namespace

// The order of the steps matters: the stack's pages and their columns must exist before the tabs
// are filled, and `im_` before the closing `refresh`, which may call it. `state` is only passed on
// to the IM Channels tab.
IntegrationsPage::IntegrationsPage(Settings& settings, std::function<const MirrorState*()> state, QWidget* parent)
    : SettingsPageWidget(settings, parent), model_(settings) {
  auto* layout = new QVBoxLayout(this);
  device_ = new SettingsDevicePicker("Integrations", DevicePageKind::Integrations, this);
  device_->chosen = [this](const AgentDevice& d) { model_.pick_device(d); };
  layout->addWidget(device_);

  auto* strip = new QFrame(this);
  strip->setObjectName("integrations-tabs");
  strip->setStyleSheet("#integrations-tabs{border-bottom:1px solid palette(mid);}");
  auto* tabs = new QHBoxLayout(strip);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(20);
  for (IntegrationsTab tab : kIntegrationsTabs) {
    auto* b = new QPushButton(tr_text(integrations_tab_label(tab)), strip);
    b->setObjectName(label_of(tab));
    b->setCheckable(true);
    b->setFlat(true);
    // A checkable button flips itself before this runs, even when its tab is already shown;
    // `refresh` sets the checked state again from the model's tab.
    QObject::connect(b, &QPushButton::clicked, this, [this, tab] { model_.click_tab(tab); });
    tabs->addWidget(b);
    tabs_[static_cast<size_t>(tab)] = b;
  }
  tabs->addStretch(1);
  layout->addWidget(strip);
  layout->addSpacing(8);

  stack_ = new PageStack(this);
  // Pages are appended in list order but looked up by enum value, as with `page(3)` for IM
  // Channels below. A tab added or moved in only one of the two would fill the wrong page.
  for (IntegrationsTab tab : kIntegrationsTabs) {
    const size_t i = static_cast<size_t>(tab);
    auto* page = new QWidget(stack_);
    page->setObjectName(QString("integrations-tab-%1").arg(i));
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    holder_layout_[i] = col;
    stack_->add_page(page);
  }
  layout->addWidget(stack_, 1);

  // The Connectors tab.
  {
    // All the parts of this tab are built here at once; `refresh_connectors` later chooses which
    // of them are seen.
    QWidget* page = stack_->page(0);
    QVBoxLayout* col = holder_layout_[0];
    conn_error_ = plain_line(page, "connectors-error");
    conn_error_->setStyleSheet(kErrorStyle);
    col->addWidget(conn_error_);
    conn_loading_ = plain_line(page, "connectors-loading", true);
    conn_loading_->setText(tr_text("Loading…"));
    col->addWidget(conn_loading_);
    conn_retry_load_ = button(page, "connectors-retry-load", "Retry");
    // Asks the entity directly, because `load_on_draw` starts nothing while an error is held and a
    // redraw would never try again.
    QObject::connect(conn_retry_load_, &QPushButton::clicked, this, [this] { settings_.connectors_page_load(); });
    col->addWidget(conn_retry_load_, 0, Qt::AlignLeft);

    sign_in_ = im_card(page, "connectors-sign-in");
    auto* sign_row = new QHBoxLayout(sign_in_);
    sign_row->setContentsMargins(14, 12, 14, 12);
    auto* sign_texts = new QVBoxLayout();
    auto* sign_title = new QLabel(tr_text("Sign in to enable Connectors"), sign_in_);
    QFont f = sign_title->font();
    f.setWeight(QFont::DemiBold);
    sign_title->setFont(f);
    sign_texts->addWidget(sign_title);
    sign_in_text_ = plain_line(sign_in_, "connectors-sign-in-text", true);
    sign_texts->addWidget(sign_in_text_);
    sign_row->addLayout(sign_texts, 1);
    go_cloud_ = button(sign_in_, "connectors-go-cloud-account", "Go to Cloud account");
    QObject::connect(go_cloud_, &QPushButton::clicked, this,
                     [this] { settings_.select_page(SettingsPage::CloudAccount); });
    sign_row->addWidget(go_cloud_);
    col->addWidget(sign_in_);

    conn_card_ = im_card(page, "connectors-card");
    auto* card_row = new QHBoxLayout(conn_card_);
    card_row->setContentsMargins(14, 12, 14, 12);
    auto* card_texts = new QVBoxLayout();
    auto* title_row = new QHBoxLayout();
    auto* card_title = new QLabel(tr_text("Connectors"), conn_card_);
    card_title->setFont(f);
    title_row->addWidget(card_title);
    conn_badge_ = new QLabel(conn_card_);
    conn_badge_->setObjectName("connectors-state");
    title_row->addWidget(conn_badge_);
    title_row->addStretch(1);
    card_texts->addLayout(title_row);
    QLabel* description = plain_line(conn_card_, "connectors-description", true);
    description->setText(tr_text("Connect third-party services for your agents to use in chat."));
    card_texts->addWidget(description);
    card_row->addLayout(card_texts, 1);
    conn_retry_ = button(conn_card_, "retry-connectors", "Retry");
    QObject::connect(conn_retry_, &QPushButton::clicked, this, [this] { settings_.connectors_page_load(); });
    card_row->addWidget(conn_retry_);
    conn_enabled_ = new QCheckBox(conn_card_);
    conn_enabled_->setObjectName("connectors-enabled");
    // `clicked` follows a click but not `setChecked`, so `refresh_connectors` can set the box
    // without sending a request. The box has already flipped here: clicking an off box gives `on`
    // = true, the box goes back to false, and true is what the entity is asked to store.
    QObject::connect(conn_enabled_, &QCheckBox::clicked, this, [this](bool on) {
      // The switch shows the stored state until the reply is applied.
      const QSignalBlocker quiet(conn_enabled_);
      conn_enabled_->setChecked(!on);
      settings_.set_connectors_enabled(on);
    });
    card_row->addWidget(conn_enabled_);
    col->addWidget(conn_card_);
    conn_notice_ = plain_line(page, "connectors-notice");
    conn_notice_->setStyleSheet(kNoticeStyle);
    col->addWidget(conn_notice_);
  }

  // The Cloud Agent and Zari Bot frames.
  for (IntegrationsTab tab : {IntegrationsTab::CloudAgent, IntegrationsTab::ZariBot}) {
    // Only these two tabs get a state line. The slots for Connectors and IM Channels stay null, so
    // `refresh_holder` must not be called for them.
    const size_t i = static_cast<size_t>(tab);
    holder_state_[i] = plain_line(stack_->page(static_cast<int>(i)), nullptr);
    holder_state_[i]->setObjectName(QString("integrations-tab-state-%1").arg(i));
    holder_layout_[i]->addWidget(holder_state_[i]);
  }

  im_ = new ImChannelsTab(settings_, std::move(state), stack_->page(3));
  holder_layout_[3]->addWidget(im_);
  // The stretch goes in last, below each page's widgets, and pushes them to the top.
  // `set_tab_content` relies on it being the column's last item.
  for (size_t i = 0; i < 4; ++i) holder_layout_[i]->addStretch(1);
  refresh();
}

IntegrationsPage::~IntegrationsPage() = default;

// A null `content` or the IM Channels tab changes nothing, so content already placed cannot be
// removed this way. Pass a new widget each time: the one in the slot is scheduled for deletion.
void IntegrationsPage::set_tab_content(IntegrationsTab tab, QWidget* content) {
  const size_t i = static_cast<size_t>(tab);
  if (tab == IntegrationsTab::ImChannels || !content) return;
  if (content_[i]) content_[i]->deleteLater();
  content_[i] = content;
  // On the first call for Connectors the column holds six widgets and the stretch, seven items, so
  // the content goes in at index 6, right under the notice.
  QVBoxLayout* col = holder_layout_[i];
  content->setParent(stack_->page(static_cast<int>(i)));
  // Above the closing stretch.
  col->insertWidget(col->count() - 1, content, 1);
  refresh();
}

// Does nothing while another settings page is shown, so a hidden Integrations page starts no load.
void IntegrationsPage::refresh() {
  if (settings_.page() != SettingsPage::Integrations) return;
  // Comes before the drawing, so that a load started here can already show as running below.
  model_.load_on_draw();
  device_->show_mirror(settings_.agents().mirror(), DevicePageKind::Integrations, settings_.integrations_device(),
                       !model_.device_picker_enabled());
  const IntegrationsTab shown = model_.tab();
  for (IntegrationsTab tab : kIntegrationsTabs) {
    QPushButton* b = tabs_[static_cast<size_t>(tab)];
    const bool selected = tab == shown;
    b->setChecked(selected);
    QFont f = b->font();
    f.setWeight(selected ? QFont::Medium : QFont::Normal);
    b->setFont(f);
    // The unselected tabs keep a transparent border of the same 2 pixels, so the labels do not
    // move when the selection changes.
    b->setStyleSheet(selected ? "border:none;border-bottom:2px solid palette(highlight);padding:6px 0;"
                              : "border:none;border-bottom:2px solid transparent;color:palette(placeholder-text);"
                                "padding:6px 0;");
  }
  stack_->show_index(static_cast<int>(shown));
  switch (shown) {
    case IntegrationsTab::Connectors: refresh_connectors(); break;
    case IntegrationsTab::ImChannels: im_->refresh(); break;
    // Cloud Agent and Zari Bot, the two tabs with a state line.
    default: refresh_holder(shown); break;
  }
}

// The view's `kind` picks one of the loading line, the retry button, the sign-in card and the
// status card. The error line does not depend on it and can stand above any of them.
void IntegrationsPage::refresh_connectors() {
  const ConnectorsView v = connectors_view(settings_);
  const auto& error = settings_.connectors_error();
  conn_error_->setText(text(error.value_or("")));
  conn_error_->setVisible(error.has_value());
  conn_loading_->setVisible(v.kind == ConnectorsCase::Loading);
  conn_retry_load_->setVisible(v.kind == ConnectorsCase::RetryLoad);
  sign_in_->setVisible(v.kind == ConnectorsCase::SignIn);
  sign_in_text_->setText(text(v.sign_in_text));
  go_cloud_->setVisible(v.go_cloud_account);
  conn_card_->setVisible(v.kind == ConnectorsCase::Card);
  conn_badge_->setText(text(v.badge.text));
  conn_badge_->setProperty("tone", tone_name(v.badge.tone));
  const QColor c(tone_colour(v.badge.tone));
  // The tone only tints the background, at 0.18 opacity; the text colour stays with the palette.
  conn_badge_->setStyleSheet(QString("color:palette(placeholder-text);background:rgba(%1,%2,%3,0.18);"
                                     "border-radius:8px;padding:0 6px;")
                                 .arg(c.red())
                                 .arg(c.green())
                                 .arg(c.blue()));
  conn_retry_->setVisible(v.retry);
  const auto& notice = settings_.connectors_notice();
  conn_notice_->setText(text(notice.value_or("")));
  conn_notice_->setVisible(v.kind == ConnectorsCase::Card && notice.has_value());
  {
    // `setChecked` would otherwise emit the box's change signals for a redraw that no user caused.
    const QSignalBlocker quiet(conn_enabled_);
    conn_enabled_->setChecked(v.enabled);
  }
  // The slot is empty until a list is given, and again if that widget is destroyed elsewhere,
  // since it is a `QPointer`.
  if (content_[0]) content_[0]->setVisible(v.kind == ConnectorsCase::Card && v.list);
}

void IntegrationsPage::refresh_holder(IntegrationsTab tab) {
  const size_t i = static_cast<size_t>(tab);
  const IntegrationsTabState s = model_.tab_state(tab);
  QLabel* state = holder_state_[i];
  // A given page draws its own loading and error lines.
  if (content_[i]) {
    state->setVisible(false);
    return;
  }
  if (s.error) {
    state->setText(text(*s.error));
    state->setStyleSheet(kErrorStyle);
  } else {
    // A reload over data already there shows no line: the text stays empty, and an empty line is
    // hidden below.
    state->setText(s.loading && !s.has_data ? tr_text("Loading…") : QString());
    // Takes off the error look that an earlier failure may have left.
    state->setStyleSheet(QString());
  }
  state->setVisible(!state->text().isEmpty());
}

}  // namespace mirvane::desktop
