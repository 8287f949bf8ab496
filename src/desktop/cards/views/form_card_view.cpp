// The form card: one control per field, "Submit" sends the answer text.

#include "core/model/white_space.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mirvane::desktop {

namespace {

bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// Defined by exclusion, so each kind other than select and toggle gets a line edit, password
// included.
bool text_like(core::FormFieldKind kind) {
  return kind != core::FormFieldKind::select && kind != core::FormFieldKind::toggle;
}

// Keeps the values in the form state that views_ holds under key_, while the widgets only mirror
// it. Toggles and option pills change the state and call changed() for a redraw; typing updates
// the controls in place. The line edits are made once per field name and carried over from one
// body to the next.
class FormView : public CardView {
 public:
  FormView(CardViews& views, CardKey key, core::FormCardData card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {
    setObjectName(card_object_name("form-card", card_number(key_)));
  }

  void refresh() override {
    // Runs before the list of kept widgets is built, so that new inputs are in it. The state is
    // seeded first because make_inputs() reads the starting texts from it. A card that is not
    // interactive creates no state here.
    if (interactive_) {
      FormCardState& state = views_.form(key_);
      state.seed(card_);
      make_inputs(state);
    }
    std::vector<QWidget*> kept;
    for (auto& [name, input] : inputs_) kept.push_back(input);
    QWidget* body = fresh_body(kept);
    const BuiltTheme& theme = views_.theme();
    const FormCardState* state = views_.find_form(key_);
    const bool submitted = state && state->submitted();
    // A submitted form stays visible, but all its controls are disabled.
    const bool open = interactive_ && !submitted;
    const std::uint64_t n = card_number(key_);

    auto* box = new CardBox(body);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    outer->addWidget(box);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(12);
    style_card_box(box, theme, CardRole::border, 1.0, CardRole::muted_background, 0.32, 12);

    if (!blank(card_.title) || !blank(card_.description)) {
      auto* header = new QVBoxLayout();
      header->setSpacing(4);
      if (!blank(card_.title))
        header->addWidget(card_label(theme, qstr(card_.title), kRem, 500, CardRole::foreground, box));
      if (!blank(card_.description))
        header->addWidget(card_label(theme, qstr(card_.description), kSmall, 400, CardRole::muted_foreground, box));
      col->addLayout(header);
    }

    for (std::size_t f = 0; f < card_.fields.size(); ++f) {
      const core::FormField& field = card_.fields[f];
      auto* block = new QVBoxLayout();
      block->setSpacing(4);
      // A field without a usable label is shown under its name.
      const QString label = qstr(blank(field.label) ? field.name : field.label);
      if (field.kind == core::FormFieldKind::toggle) {
        const bool on = state && state->toggle(field.name);
        auto* row = new QPushButton(box);
        row->setObjectName(card_object_name("form-toggle", n * 128 + f));
        row->setFlat(true);
        row->setEnabled(open);
        row->setAccessibleName(label);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(card_label(theme, label, kSmall, 500, CardRole::foreground, row), 1);
        QLabel* pill = card_label(theme, card_tr(on ? "On" : "Off"), kTiny, 500,
                                  on ? CardRole::accent : CardRole::muted_foreground, row);
        pill->setObjectName(QStringLiteral("form-switch"));
        pill->setStyleSheet(QStringLiteral("QLabel#form-switch{border:1px solid %1;border-radius:9px;"
                                           "padding:3px 10px;background:%2;}")
                                .arg(card_css(theme, on ? CardRole::accent : CardRole::border),
                                     card_css(theme, on ? CardRole::accent : CardRole::card_background,
                                              on ? 0.16 : 1.0)));
        // Lets a click on the pill reach the row, which is the actual button.
        pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(pill, 0);
        row->setMinimumHeight(row->sizeHint().height());
        if (open) {
          // The name is captured by value, and the state is looked up again at the time of the
          // click.
          QObject::connect(row, &QPushButton::clicked, this, [this, name = field.name] {
            views_.form(key_).flip(name);
            views_.changed(key_);
          });
        }
        block->addWidget(row);
      } else {
        block->addLayout(field_label_row(theme, label, field.required, box));
        if (field.kind == core::FormFieldKind::select) {
          auto* pills = new QHBoxLayout();
          pills->setSpacing(6);
          for (std::size_t o = 0; o < field.options.size(); ++o) {
            const std::string& option = field.options[o];
            // Options are matched by their text, so two options with equal text in one field are
            // both shown as chosen.
            const bool chosen = state && state->select(field.name) == option;
            // Leaves 16 numbers per field and 128 per card. Card 1, field 2, option 3 gives 128 +
            // 32 + 3 = 163; numbers do not overlap with up to 8 fields of up to 16 options.
            QPushButton* pill = card_button(views_.kit(), theme, "form-opt", n * 128 + f * 16 + o,
                                            qstr(option), {}, chosen ? ButtonLook::outline : ButtonLook::plain, box);
            pill->setCheckable(true);
            pill->setChecked(chosen);
            pill->setEnabled(open);
            if (open) {
              QObject::connect(pill, &QPushButton::clicked, this, [this, name = field.name, option] {
                views_.form(key_).choose(name, option);
                views_.changed(key_);
              });
            }
            pills->addWidget(pill);
          }
          pills->addStretch(1);
          block->addLayout(pills);
        } else if (auto found = inputs_.find(field.name); found != inputs_.end()) {
          // Inputs are made only while the card is interactive. One that exists is still shown
          // after submission, disabled and with its text.
          found->second->setEnabled(open);
          block->addWidget(found->second);
          found->second->show();
        }
      }
      if (!blank(field.hint))
        block->addWidget(card_label(theme, qstr(field.hint), kTiny, 400, CardRole::muted_foreground, box));
      col->addLayout(block);
    }

    // Keeps the error label so that typing can hide it without a redraw. The refused notice is
    // suppressed once the form has been submitted.
    error_ = add_answer_notes(col, theme, state ? state->error() : std::nullopt, u"form-error", refused_ && !submitted,
                              box);

    // The old button belonged to the previous body. It stays null when no footer follows, which
    // turns update_controls() into a no-op.
    submit_ = nullptr;
    if (submitted) {
      auto* done = new QHBoxLayout();
      done->setSpacing(4);
      done->addWidget(card_icon(views_.kit(), theme, "circle-check", 13, CardRole::accent, box));
      QLabel* text = card_label(theme, card_tr("Submitted"), kSmall, 400, CardRole::muted_foreground, box);
      text->setObjectName(QStringLiteral("form-submitted"));
      done->addWidget(text, 1);
      col->addLayout(done);
    } else if (interactive_) {
      auto* footer = new QHBoxLayout();
      footer->addStretch(1);
      submit_ = card_button(views_.kit(), theme, "form-submit", n, blank(card_.submit_label) ? card_tr("Submit") : qstr(card_.submit_label),
                            {}, ButtonLook::primary, box);
      QObject::connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
      footer->addWidget(submit_);
      col->addLayout(footer);
    }
    // Has to come after the footer, as it sets the enabled state of the new button.
    update_controls();
    restore_focus();
  }

 private:
  // Adds the line edits that do not exist yet and skips names already present, so repeated
  // refreshes keep the typed text and never connect a handler twice.
  void make_inputs(FormCardState& state) {
    for (const core::FormField& field : card_.fields) {
      if (!text_like(field.kind) || inputs_.count(field.name) > 0) continue;
      auto* input = new QLineEdit(this);
      input->setObjectName(QStringLiteral("form-input:") + qstr(field.name));
      input->setPlaceholderText(blank(field.placeholder) ? card_tr("Enter value\u2026") : qstr(field.placeholder));
      if (field.kind == core::FormFieldKind::password) {
        input->setEchoMode(QLineEdit::Password);
        add_reveal_toggle(views_.kit(), views_.theme(), input);
      }
      // Set before textChanged is connected, so that filling in the starting text is not taken for
      // typing by the user.
      input->setText(qstr(state.text(field.name)));
      input->hide();
      QObject::connect(input, &QLineEdit::textChanged, this, [this, name = field.name](const QString& text) {
        FormCardState& s = views_.form(key_);
        // Read before set_text(), which may alter the error. If there was one, its label is hidden
        // in place, so the message goes at the first edit without a rebuild under the cursor.
        const bool had_error = s.error().has_value();
        s.set_text(name, text.toStdString());
        if (had_error && error_) error_->hide();
        update_controls();
        views_.touched();
      });
      QObject::connect(input, &QLineEdit::returnPressed, this, [this] { submit(); });
      inputs_.emplace(field.name, input);
    }
  }

  // Asks the state whether the form can be sent; without a state the button is disabled.
  void update_controls() {
    if (!submit_) return;
    const FormCardState* state = views_.find_form(key_);
    submit_->setEnabled(state && state->can_submit(card_));
  }

  // Also reached by Enter in a field, so it checks for itself that the form is open. The answer is
  // confirmed only after send() accepts it. changed() is called even when prepare_submit() gives
  // nothing, so that an error held in the state can be drawn.
  void submit() {
    FormCardState* state = views_.find_form(key_);
    if (!state || state->submitted() || !interactive_) return;
    if (auto answer = state->prepare_submit(card_)) {
      refused_ = !views_.send(key_.thread, *answer);
      if (!refused_) state->confirm_sent(std::move(*answer));
    }
    views_.changed(key_);
  }

  CardKey key_;
  core::FormCardData card_;
  // Keyed by field name, the same key the form state uses, so fields that share a name share one
  // input.
  std::map<std::string, QLineEdit*> inputs_;
  QPushButton* submit_ = nullptr;
  // Points into the current body and is replaced on each refresh; it is tested for null before
  // use.
  QLabel* error_ = nullptr;
  bool refused_ = false;
};

}  // namespace

// Hands the view its own copies of key and card; the content string is moved on into it.
CardView* make_form_view(CardViews& views, const CardKey& key, const core::FormCardData& card,
                         std::string content, QWidget* parent) {
  return new FormView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
