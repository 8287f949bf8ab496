/*
 * Shows the model's state and passes the user's actions back to it. The constructor builds the
 * lasting widgets once and connects them; refresh() then sets their text and visibility from the
 * model, and build_grid() makes the agent grid anew. Handlers call a model method and leave the
 * drawing to the refresh that follows the model's change. The exception is the form's fields,
 * which are written when the model opens the form anew and otherwise left to the user.
 */
#include "desktop/cloud_agents/cloud_agent_tab.h"

#include "desktop/kit/avatar.h"
#include "desktop/settings/page_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The switch has no default, so a compiler can warn when a new tone is not handled. Muted leaves
// the switch and shares the final return, which also covers a value outside the enum.
const char* tone_colour(CloudTone t) {
  switch (t) {
    case CloudTone::Success: return kSuccessColour;
    case CloudTone::Danger: return kDangerColour;
    case CloudTone::Muted: break;
  }
  return kMutedColour;
}

// Takes its colour from the palette's placeholder role instead of a fixed value, so it follows the
// palette in use. Wrapping is on, and callers that need a single line turn it off.
QLabel* muted(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

}  // namespace

// Sets up structure and connections only; which parts are visible is decided in refresh(). The
// dependencies are moved into the base class, so from here on they are read through deps_ and not
// the parameter.
CloudAgentTab::CloudAgentTab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent)
    : ModelTab(std::move(deps), std::move(device), parent) {
  setObjectName("cloud-agent-tab");
  // May be null: further down, buttons without an icon get text instead, and the agent cards leave
  // out their avatar.
  KitContext* kit = deps_.kit;
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  error_ = error_box(this, "brindlow-error");
  col->addWidget(error_);
  loading_ = muted(this, tr_text("Loading…"));
  loading_->setObjectName("brindlow-loading");
  col->addWidget(loading_);
  retry_load_ = button(this, "brindlow-retry-load", "Retry");
  set_icon(retry_load_, kit, "refresh-cw");
  // Passing the tab as context ends the connection when the tab is destroyed, so the captured
  // pointer is not used after that. The other connections here follow the same rule.
  connect(retry_load_, &QPushButton::clicked, this, [this] { model_->load(); });
  col->addWidget(retry_load_, 0, Qt::AlignLeft);

  // The service card: its header, then the form when it shows.
  card_ = card_frame(this, "brindlow-card");
  // Relies on card_frame() giving the frame a vertical box layout, since a static cast checks
  // nothing at run time.
  auto* card_col = static_cast<QVBoxLayout*>(card_->layout());
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  header->addWidget(brindlow_logo(card_, kit));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(2);
  auto* title_row = new QHBoxLayout();
  title_row->setSpacing(6);
  auto* title = new QLabel(QStringLiteral("Brindlow"), card_);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  title_row->addWidget(title);
  dot_ = state_dot(card_, "brindlow-state-dot");
  title_row->addWidget(dot_);
  state_ = muted(card_, {});
  state_->setObjectName("brindlow-state");
  state_->setWordWrap(false);
  title_row->addWidget(state_);
  title_row->addStretch(1);
  titles->addLayout(title_row);
  subtitle_ = muted(card_, {});
  subtitle_->setObjectName("brindlow-subtitle");
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  retry_ = button(card_, "retry-brindlow", "Retry");
  set_icon(retry_, kit, "refresh-cw");
  connect(retry_, &QPushButton::clicked, this, [this] { model_->load(); });
  header->addWidget(retry_);
  configure_ = button(card_, "edit-brindlow-config", "Configure");
  set_icon(configure_, kit, "pencil");
  connect(configure_, &QPushButton::clicked, this, [this] { model_->configure(); });
  header->addWidget(configure_);
  enabled_ = new QCheckBox(card_);
  enabled_->setObjectName("brindlow-enabled");
  // The switch keeps the stored position until the reply moves it.
  connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
    {
      // Keeps the toggled signal quiet while the box is put back.
      const QSignalBlocker block(enabled_);
      enabled_->setChecked(!on);
    }
    model_->set_enabled(on);
  });
  header->addWidget(enabled_);
  card_col->addLayout(header);

  form_ = new QWidget(card_);
  form_->setObjectName("brindlow-form");
  auto* form_col = new QVBoxLayout(form_);
  form_col->setContentsMargins(0, 4, 0, 0);
  form_col->addWidget(new QLabel(tr_text("Base URL"), form_));
  base_url_ = new QLineEdit(form_);
  base_url_->setObjectName("brindlow-base-url");
  base_url_->setPlaceholderText(QString::fromUtf8(kBrindlowDefaultBaseUrl.data(), kBrindlowDefaultBaseUrl.size()));
  // textEdited fires for the user's typing and not for setText(), so the values refresh() writes
  // into the field do not return to the model as input.
  connect(base_url_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->type_base_url(t.toStdString()); });
  connect(base_url_, &QLineEdit::returnPressed, this, [this] { model_->save(); });
  form_col->addWidget(base_url_);
  auto* key_row = new QHBoxLayout();
  key_row->addWidget(new QLabel(tr_text("API Key"), form_));
  auto* get_key = button(form_, "brindlow-get-api-key", "Get API Key");
  get_key->setFlat(true);
  get_key->setCursor(Qt::PointingHandCursor);
  set_icon(get_key, kit, "external-link", 12);
  connect(get_key, &QPushButton::clicked, this, [this] { model_->open_console(); });
  key_row->addWidget(get_key);
  key_row->addStretch(1);
  form_col->addLayout(key_row);
  api_key_ = new SecretLineEdit(kit, "brindlow-api-key", form_);
  connect(api_key_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->type_api_key(t.toStdString()); });
  connect(api_key_, &QLineEdit::returnPressed, this, [this] { model_->save(); });
  form_col->addWidget(api_key_);

  // This row and confirm_row_ take turns in the same place: refresh() shows exactly one of them
  // while the form is open.
  form_buttons_ = new QWidget(form_);
  auto* buttons = new QHBoxLayout(form_buttons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  remove_ = button(form_buttons_, "remove-brindlow", "Disconnect");
  remove_->setFlat(true);
  // Only asks for confirmation; the removal itself starts from the button in the confirm row.
  connect(remove_, &QPushButton::clicked, this, [this] { model_->ask_remove(); });
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  cancel_edit_ = button(form_buttons_, "cancel-edit-brindlow", "Cancel");
  cancel_edit_->setFlat(true);
  connect(cancel_edit_, &QPushButton::clicked, this, [this] { model_->cancel_edit(); });
  buttons->addWidget(cancel_edit_);
  // Made without text, since the label depends on whether a save is running and is set in
  // refresh().
  save_ = new QPushButton(form_buttons_);
  save_->setObjectName("save-brindlow");
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] { model_->save(); });
  buttons->addWidget(save_);
  form_col->addWidget(form_buttons_);

  confirm_row_ = new QWidget(form_);
  auto* confirm = new QHBoxLayout(confirm_row_);
  confirm->setContentsMargins(0, 0, 0, 0);
  confirm->addWidget(new QLabel(tr_text("Remove Brindlow configuration?"), confirm_row_), 1);
  auto* cancel_remove = button(confirm_row_, "cancel-remove-brindlow", "Cancel");
  cancel_remove->setFlat(true);
  connect(cancel_remove, &QPushButton::clicked, this, [this] { model_->cancel_remove(); });
  confirm->addWidget(cancel_remove);
  auto* confirm_remove = button(confirm_row_, "confirm-remove-brindlow", "Disconnect");
  confirm_remove->setDefault(true);
  connect(confirm_remove, &QPushButton::clicked, this, [this] { model_->remove(); });
  confirm->addWidget(confirm_remove);
  form_col->addWidget(confirm_row_);
  card_col->addWidget(form_);
  col->addWidget(card_);

  note_row_ = new QWidget(this);
  note_row_->setObjectName("brindlow-note-row");
  auto* note = new QHBoxLayout(note_row_);
  note->setContentsMargins(8, 4, 8, 4);
  note->addWidget(icon_label(note_row_, kit, "check", 14, QColor(kSuccessColour)));
  note_ = new QLabel(note_row_);
  note_->setObjectName("brindlow-note");
  note->addWidget(note_, 1);
  auto* dismiss = new QPushButton(note_row_);
  dismiss->setObjectName("dismiss-brindlow-note");
  dismiss->setFlat(true);
  dismiss->setCursor(Qt::PointingHandCursor);
  set_icon(dismiss, kit, "x", 13);
  // Without a kit there is no icon, so a text sign keeps the button recognisable.
  if (!kit) dismiss->setText(QStringLiteral("×"));
  connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismiss_note(); });
  note->addWidget(dismiss);
  col->addWidget(note_row_);

  grid_ = new QWidget(this);
  grid_->setObjectName("brindlow-grid");
  // The layout is made once and stays with the widget. build_grid() clears the widget's contents
  // and casts this same layout back, so its type must stay QVBoxLayout.
  new QVBoxLayout(grid_);
  grid_->layout()->setContentsMargins(0, 0, 0, 0);
  col->addWidget(grid_);
  col->addStretch(1);

  // Stays last: refresh() uses the widgets made above without null checks, so nothing may be drawn
  // before they all exist.
  follow_model();
}

// Sets the lasting widgets from the model on each call, without comparing old and new state, so it
// can be called at any time and any number of times. Only the two form fields and the grid need
// special care.
void CloudAgentTab::refresh() {
  CloudAgentsModel& m = *model_;
  // Must come before the fields are read below: when the form is due it fills the inputs and
  // raises the opening count. It sends no notification, so calling it from a refresh starts no
  // loop.
  m.prepare_form();
  // Independent of what else is shown, so an error can stand above a card that is still usable.
  error_->setVisible(m.error().has_value());
  error_->setText(m.error() ? tr_text(*m.error()) : QString());
  const auto shown = m.shown();
  loading_->setVisible(shown == CloudAgentsModel::Shown::Loading);
  retry_load_->setVisible(shown == CloudAgentsModel::Shown::LoadFailed);
  const bool card = shown == CloudAgentsModel::Shown::Card;
  card_->setVisible(card);
  note_row_->setVisible(card && m.note().has_value());
  note_->setText(m.note() ? qs(*m.note()) : QString());
  // The grid is a sibling of the card, not a child, so hiding the card does not hide it. The
  // card's own widgets keep their old values while hidden and are set again once it shows.
  if (!card) {
    grid_->setVisible(false);
    return;
  }
  const CloudStateWord word = m.state_word();
  set_dot(dot_, tone_colour(word.tone));
  state_->setText(qs(word.word));
  state_->setProperty("tone", static_cast<int>(word.tone));
  subtitle_->setText(qs(m.subtitle()));
  const bool form = m.form_shown();
  const bool configured = m.overview() && m.overview()->config.configured;
  retry_->setVisible(m.retry_shown());
  configure_->setVisible(!form);
  enabled_->setVisible(!form);
  {
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(m.overview() && m.overview()->config.enabled);
  }
  form_->setVisible(form);
  // Fields the model dropped lose what was typed, the key above all.
  if (!m.base_url_input()) {
    base_url_->clear();
    api_key_->clear();
  }
  if (form) {
    // The fields are written once per opening. Each keystroke changes the model and so leads back
    // here; calling setText() every time would move the cursor to the end and lose the undo
    // history.
    if (m.form_opening() != shown_opening_) {
      shown_opening_ = m.form_opening();
      base_url_->setText(qs(m.base_url_input().value_or("")));
      api_key_->setText(qs(m.api_key_input().value_or("")));
      api_key_->setPlaceholderText(qs(m.api_key_placeholder()));
      api_key_->conceal();
    }
    form_buttons_->setVisible(!m.confirm_remove());
    confirm_row_->setVisible(m.confirm_remove());
    // Without a stored configuration the form is the card's only content, so there is nothing to
    // disconnect and nothing to go back to.
    remove_->setVisible(configured);
    cancel_edit_->setVisible(configured);
    // While a save runs the form can be neither cancelled nor disconnected.
    remove_->setEnabled(!m.saving());
    cancel_edit_->setEnabled(!m.saving());
    save_->setText(qs(m.save_label()));
    save_->setEnabled(m.save_enabled());
  }
  grid_->setVisible(m.grid_shown());
  // The grid is built only when it can be seen, as building makes every card anew.
  if (m.grid_shown()) build_grid();
}

// Empties the grid and builds toolbar and cards again from one snapshot of the model. Pointers to
// grid widgets must not be kept between calls, which is why none of them is a member.
void CloudAgentTab::build_grid() {
  CloudAgentsModel& m = *model_;
  KitContext* kit = deps_.kit;
  clear_children(grid_);
  auto* col = static_cast<QVBoxLayout*>(grid_->layout());
  // A local snapshot that ends with this method, so the handlers below capture copies of the
  // agents and not references into it.
  const CloudAgentGrid g = m.grid();

  auto* toolbar_w = new QWidget(grid_);
  auto* toolbar = new QHBoxLayout(toolbar_w);
  toolbar->setContentsMargins(0, 0, 0, 0);
  struct Chip {
    const char* label;
    CloudAgentFilter filter;
    size_t count;
  };
  // The counts cover all agents whatever filter is set. With five agents, two of them imported,
  // the chips read All (5), Imported (2) and Not imported (3) in each view.
  for (const Chip& c : {Chip{"All", CloudAgentFilter::All, g.total}, Chip{"Imported", CloudAgentFilter::Imported, g.imported},
                        Chip{"Not imported", CloudAgentFilter::NotImported, g.not_imported}}) {
    auto* chip = new QPushButton(tr_text(c.label) + " (" + QString::number(c.count) + ")", toolbar_w);
    // Uses the untranslated label, so the object name does not change with the language.
    chip->setObjectName(QString("brindlow-filter-") + c.label);
    chip->setCheckable(true);
    // A checkable button flips itself when clicked, so a click on the chosen chip would switch it
    // off. set_filter() notifies even when the filter is the same, and the rebuild sets the check
    // again.
    chip->setChecked(m.filter() == c.filter);
    connect(chip, &QPushButton::clicked, this, [this, f = c.filter] { model_->set_filter(f); });
    toolbar->addWidget(chip);
  }
  toolbar->addStretch(1);
  if (g.import_shown) {
    auto* import = new QPushButton(qs(g.import_label), toolbar_w);
    import->setObjectName("import-all-brindlow");
    set_icon(import, kit, "download");
    import->setDefault(g.import_primary);
    import->setProperty("primary", g.import_primary);
    import->setEnabled(g.import_enabled);
    // Passes on all agents, not just those the filter lets through.
    connect(import, &QPushButton::clicked, this, [this] { model_->import_all(); });
    toolbar->addWidget(import);
  }
  auto* refresh = new QPushButton(toolbar_w);
  refresh->setObjectName("refresh-brindlow");
  refresh->setToolTip(tr_text("Refresh"));
  refresh->setFlat(true);
  set_icon(refresh, kit, "refresh-cw");
  if (!kit) refresh->setText(tr_text("Refresh"));
  refresh->setEnabled(g.refresh_enabled);
  connect(refresh, &QPushButton::clicked, this, [this] { model_->load(); });
  toolbar->addWidget(refresh);
  col->addWidget(toolbar_w);

  // Covers both having no agents and having none that match the filter. The toolbar is already in
  // place, so the user can still change the filter or refresh.
  if (g.body != CloudAgentGrid::Body::Cards) {
    QFrame* empty = card_frame(grid_, "brindlow-grid-empty");
    empty->layout()->addWidget(muted(empty, qs(g.empty_line)));
    col->addWidget(empty);
    return;
  }
  col->addWidget(muted(grid_, tr_text("Brindlow Agents")));
  auto* cards_w = new QWidget(grid_);
  auto* cards = new QGridLayout(cards_w);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(10);
  cards->setColumnStretch(0, 1);
  cards->setColumnStretch(1, 1);
  for (size_t i = 0; i < g.cards.size(); ++i) {
    const CloudAgentCard& c = g.cards[i];
    // A click on the card opens a chat for agents that are not imported as well; the model then
    // imports the agent first.
    auto* card = new ClickableCard(cards_w, [this, agent = c.agent] { model_->chat(agent); });
    card->setObjectName(named("brindlow-agent-card", i));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);
    if (kit) row->addWidget(new AvatarWidget(*kit, c.avatar, c.seed, 38, false, card));
    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    auto* first = new QHBoxLayout();
    auto* name = new QLabel(qs(c.name), card);
    name->setObjectName("brindlow-agent-name");
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    first->addWidget(name);
    auto* status = new QLabel(tr_text(c.imported ? "Imported" : "Not imported"), card);
    status->setObjectName("brindlow-agent-status");
    status->setStyleSheet(QStringLiteral("color:%1;").arg(c.imported ? kSuccessColour : kMutedColour));
    first->addWidget(status);
    first->addStretch(1);
    lines->addLayout(first);
    QLabel* sub = muted(card, qs(c.subtitle));
    sub->setObjectName("brindlow-agent-subtitle");
    // muted() turns wrapping on; it is turned off again so that the subtitle keeps to one line.
    sub->setWordWrap(false);
    lines->addWidget(sub);
    row->addLayout(lines, 1);
    if (c.imported) {
      auto* chat = button(card, "", "Chat");
      chat->setObjectName(named("chat-brindlow-agent", i));
      set_icon(chat, kit, "message-circle");
      // Does the same as a click on the card itself.
      connect(chat, &QPushButton::clicked, this, [this, agent = c.agent] { model_->chat(agent); });
      row->addWidget(chat);
    } else {
      auto* import = button(card, "", "Import");
      import->setObjectName(named("import-brindlow-agent", i));
      import->setDefault(true);
      import->setEnabled(!m.importing());
      // A list of one agent, which makes the model name the agent in its note instead of giving a
      // count. The button is disabled while any import runs, not just one of this agent.
      connect(import, &QPushButton::clicked, this, [this, agent = c.agent] { model_->import_agents({agent}); });
      row->addWidget(import);
    }
    // Fills two columns row by row: card 0 goes to row 0, column 0, and card 5 to row 2, column 1.
    cards->addWidget(card, static_cast<int>(i / 2), static_cast<int>(i % 2));
  }
  col->addWidget(cards_w);
  col->addWidget(muted(grid_, tr_text("Tip: Click any agent card to enter Bot mode and start chatting. Cloud agents run on "
                                      "Brindlow and cannot be edited locally.")));
}

// Returns the base type, so the caller can make the tab without knowing its class.
IntegrationTab* make_cloud_agent_tab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent) {
  return new CloudAgentTab(std::move(deps), std::move(device), parent);
}

}  // namespace mirvane::desktop
