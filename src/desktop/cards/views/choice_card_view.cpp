// The choice card: questions with their options, a typed "Other" answer
// per question, "Use recommended" and "Submit"; the answer text goes to
// the thread as the user's next message.

#include "core/model/i18n/i18n.h"
#include "core/model/turn_cards/choice_answer.h"
#include "core/model/white_space.h"
#include "desktop/cards/views/card_button.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace mirvane::desktop {

namespace {

// A chosen option or a typed text is enough, but a text of white space alone does not count.
bool answered_question(const core::ChoiceAnswer& a) {
  return !a.selected.empty() || !core::trim_white_space(a.other).empty();
}

// Rebuilds its body in refresh() from the choice state that views_ keeps under key_. Handlers
// change that state and pass the returned ChoiceEffect to apply(), which redraws, submits or does
// nothing. The "Other" line edits are the exception: they belong to the view, are reused over
// rebuilds, and typing in them updates only the footer.
class ChoiceView : public CardView {
 public:
  ChoiceView(CardViews& views, ChoiceKey key, std::uint64_t number, core::NormalizedChoiceCard card, bool title,
             std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent),
        key_(std::move(key)),
        number_(number),
        card_(std::move(card)),
        title_(title) {
    setObjectName(card_object_name("choice-card", number_));
  }

  void refresh() override {
    // The line edits are handed to fresh_body() as widgets to keep, because their text, cursor and
    // connections have to last beyond the old body.
    std::vector<QWidget*> kept;
    for (auto& [q, input] : inputs_) kept.push_back(input);
    QWidget* body = fresh_body(kept);
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    // Looks the state up without creating it, so it can be null; the checks on state below depend
    // on that.
    const ChoiceCardState* state = views_.find_choice(key_);

    std::vector<core::ChoiceAnswer> answers(card_.questions.size());
    bool answered = false;
    // The first source that fits wins: answers confirmed as sent, then the user's next message if
    // it parses as an answer to this card, then the picks in progress. Only the first two mark the
    // card as answered and lock it.
    if (state && state->submitted()) {
      answers = *state->submitted_answers();
      answered = true;
    } else if (auto parsed = next_user_text_ ? core::parse_choice_answer(card_, *next_user_text_) : std::nullopt) {
      answers = std::move(*parsed);
      answered = true;
    } else if (state) {
      answers = state->answers(card_);
    }
    // Guarantees one entry per question, since the loop below reads answers[q] unchecked. Missing
    // entries become empty answers.
    answers.resize(card_.questions.size());
    const bool interactive = interactive_ && !answered;
    // The size test comes first and protects the access to questions[0] when the card has no
    // questions.
    const bool one_single = card_.questions.size() == 1 && !card_.questions[0].multi_select;
    const bool other_open0 = one_single && state && state->other_open(0);
    bool any_recommended = false;
    for (const auto& q : card_.questions)
      for (const auto& o : q.options) any_recommended = any_recommended || o.recommended;

    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (title_ && !card_.title.empty()) {
      QLabel* t = card_label(theme, qstr(card_.title), kRem, 500, CardRole::foreground, body);
      t->setContentsMargins(0, 8, 0, 0);
      outer->addWidget(t);
    }
    auto* box = new CardBox(body);
    outer->addSpacing(8);
    outer->addWidget(box);
    auto* col = new QVBoxLayout(box);
    col->setSpacing(16);
    style_card_box(box, theme, CardRole::border, interactive ? 1.0 : 0.65, CardRole::muted_background,
                   interactive ? 0.32 : 0.2, 12);

    const std::size_t total = card_.questions.size();
    for (std::size_t q = 0; q < total; ++q)
      col->addLayout(question(q, answers[q], interactive, state, box));

    // Cleared before the footer is decided on, as both pointed into the previous body. They stay
    // null when no footer is drawn, and update_footer() checks for that.
    progress_ = nullptr;
    submit_ = nullptr;
    // With a single question and a single choice, clicking an option can submit at once through
    // apply(), so a hint takes the place of the footer. Opening "Other" brings the footer back,
    // because typed text needs a "Submit" button.
    if (interactive && one_single && !other_open0) {
      QLabel* hint = card_label(theme, card_tr("Click an option to reply"), kSmall, 400, CardRole::muted_foreground, box);
      hint->setObjectName(QStringLiteral("choice-hint"));
      col->addWidget(hint);
    } else if (interactive) {
      auto* footer = new QHBoxLayout();
      footer->setSpacing(8);
      progress_ = card_label(theme, QString(), kSmall, 400, CardRole::muted_foreground, box);
      progress_->setObjectName(QStringLiteral("choice-progress"));
      // The label keeps its stretch even when it stays empty, which pushes the buttons to the
      // right on a card with one question.
      footer->addWidget(progress_, 1);
      // In this branch a single-choice card always has "Other" open, so in effect the button
      // appears only with several questions or a multi-select one.
      if (any_recommended && !(one_single && other_open0)) {
        QPushButton* rec = card_button(kit, theme, "choice-use-rec", number_, card_tr("Use recommended"), {},
                                       ButtonLook::ghost, box);
        QObject::connect(rec, &QPushButton::clicked, this,
                         [this] { apply(views_.choice(key_).apply_recommended(card_)); });
        footer->addWidget(rec);
      }
      submit_ = card_button(kit, theme, "choice-submit", number_, card_tr("Submit"), {}, ButtonLook::primary, box);
      QObject::connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
      footer->addWidget(submit_);
      col->addLayout(footer);
      // Must follow the creation of both widgets: it fills in the progress text and sets whether
      // "Submit" is enabled.
      update_footer();
    } else if (answered) {
      auto* done = new QHBoxLayout();
      done->setSpacing(4);
      done->addWidget(card_icon(kit, theme, "circle-check", 13, CardRole::accent, box));
      QLabel* text = card_label(theme, card_tr("Answered"), kSmall, 400, CardRole::muted_foreground, box);
      text->setObjectName(QStringLiteral("choice-answered"));
      done->addWidget(text, 1);
      col->addLayout(done);
    }
    if (refused_ && !answered) col->addWidget(busy_notice(theme, box));
    // A request to focus a freshly opened "Other" field comes before restoring the earlier focus.
    // It is used once and cleared even if no input is found, so later redraws do not pull the
    // focus back.
    if (focus_other_) {
      if (auto found = inputs_.find(*focus_other_); found != inputs_.end()) found->second->setFocus();
      focus_other_.reset();
    } else {
      restore_focus();
    }
  }

 private:
  // Lays out one question, with its widgets parented to box. The answer decides what looks
  // selected; state is consulted only for whether "Other" is open.
  QVBoxLayout* question(std::size_t q, const core::ChoiceAnswer& answer, bool interactive,
                        const ChoiceCardState* state, QWidget* box) {
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    const core::NormalizedChoiceQuestion& question = card_.questions[q];
    const std::size_t total = card_.questions.size();
    auto* col = new QVBoxLayout();
    col->setSpacing(8);
    // Several questions call for a header even without a prompt, because it carries the position:
    // the first of three, q = 0, reads "1/3".
    if (!question.prompt.empty() || total >= 2) {
      auto* header = new QHBoxLayout();
      header->setSpacing(8);
      if (total >= 2)
        header->addWidget(card_label(theme, QStringLiteral("%1/%2").arg(q + 1).arg(total), kSmall, 500,
                                     CardRole::muted_foreground, box));
      if (!question.prompt.empty())
        header->addWidget(card_label(theme, qstr(question.prompt), kRem, 500, CardRole::foreground, box), 1);
      else
        header->addStretch(1);
      if (question.multi_select)
        header->addWidget(card_label(theme, card_tr("Multi-select"), kSmall, 400, CardRole::muted_foreground, box));
      col->addLayout(header);
    }
    // Each card has 1024 numbers and each question 32 of them, with slot 30 taken by "Other". For
    // card number 2 and q = 1 the base is 2080, option 3 is 2083 and "Other" is 2110. Options must
    // stay below 30 to keep the names distinct.
    const std::uint64_t base = number_ * 1024 + q * 32;
    for (std::size_t o = 0; o < question.options.size(); ++o) {
      const core::NormalizedChoiceOption& option = question.options[o];
      // The answer lists option indexes, so o is compared directly and not by the option's key or
      // text.
      const bool selected = std::find(answer.selected.begin(), answer.selected.end(), o) != answer.selected.end();
      auto* row = new CardButton(box);
      row->setObjectName(card_object_name("choice-opt", base + o));
      row->setCheckable(true);
      row->setChecked(selected);
      row->setEnabled(interactive);
      row->setAccessibleName(qstr(option.text));
      row->setCursor(Qt::PointingHandCursor);
      row->set_panel(selected ? card_color(theme, CardRole::accent, 0.1) : card_color(theme, CardRole::card_background, 0.75),
                     selected ? card_color(theme, CardRole::accent, 0.8) : card_color(theme, CardRole::border, 0.85), 8,
                     QMargins());
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(12, 8, 12, 8);
      line->setSpacing(8);
      // Box marks tell the user that several options may be picked, round marks that only one may.
      const QString mark = question.multi_select ? (selected ? QStringLiteral("\u2611") : QStringLiteral("\u2610"))
                                                 : (selected ? QStringLiteral("\u25c9") : QStringLiteral("\u25cb"));
      line->addWidget(card_label(theme, mark, kRem, 400, selected ? CardRole::accent : CardRole::muted_foreground, row));
      line->addWidget(card_label(theme, qstr(option.key), kSmall, 500,
                                 selected ? CardRole::accent : CardRole::muted_foreground, row));
      auto* texts = new QVBoxLayout();
      texts->setSpacing(4);
      texts->addWidget(card_label(theme, qstr(option.text), kRem, 400, CardRole::foreground, row));
      if (option.recommended)
        texts->addWidget(card_label(theme, card_tr("Recommended"), kSmall, 500, CardRole::accent, row));
      line->addLayout(texts, 1);
      // Without this the labels could take the mouse events that are meant for the button beneath
      // them.
      for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The content sits in a layout inside the button, so the minimum height is taken from that
      // layout to leave room for all its lines.
      row->setMinimumHeight(line->sizeHint().height());
      if (interactive) {
        QObject::connect(row, &QPushButton::clicked, this,
                         [this, q, o] { apply(views_.choice(key_).toggle_option(card_, q, o)); });
      }
      col->addWidget(row);
    }
    if (interactive) {
      const bool open = state && state->other_open(q);
      QPushButton* other = card_button(kit, theme, "choice-other", base + 30, card_tr("Other\u2026"), "pencil",
                                       open ? ButtonLook::outline : ButtonLook::plain, box);
      QObject::connect(other, &QPushButton::clicked, this, [this, q] { toggle_other(q); });
      col->addWidget(other);
      if (open) {
        if (auto found = inputs_.find(q); found != inputs_.end()) {
          col->addWidget(found->second);
          // Undoes the explicit hide() from creation; adding the input to the layout does not make
          // it visible by itself.
          found->second->show();
        }
      }
    } else if (!core::trim_white_space(answer.other).empty()) {
      auto* row = new QHBoxLayout();
      row->setSpacing(8);
      row->addWidget(card_icon(kit, theme, "pencil", 14, CardRole::accent, box));
      QLabel* text = card_label(theme, qstr(core::trim_white_space(answer.other)), kRem, 400, CardRole::foreground, box);
      text->setObjectName(QStringLiteral("choice-other-answer"));
      row->addWidget(text, 1);
      col->addLayout(row);
    }
    return col;
  }

  // Opens or closes the typed answer of question q. The input is created on first opening and then
  // reused, so closing and opening again keeps its text. Both the input and focus_other_ have to
  // be in place before apply(), since the redraw it asks for looks them up.
  void toggle_other(std::size_t q) {
    ChoiceCardState& state = views_.choice(key_);
    const ChoiceEffect effect = state.toggle_other(card_, q);
    if (effect != ChoiceEffect::none && state.other_open(q)) {
      if (inputs_.count(q) == 0) {
        auto* input = new QLineEdit(this);
        input->setObjectName(QStringLiteral("choice-other-input-%1").arg(number_ * 1024 + q * 32 + 30));
        input->setPlaceholderText(card_tr("Type your answer\u2026"));
        input->hide();
        QObject::connect(input, &QLineEdit::textChanged, this, [this, q](const QString& text) {
          // Typing calls touched() and refreshes the footer instead of asking for a rebuild
          // through changed(), which would disturb the field while it is in use.
          if (views_.choice(key_).set_other_text(q, text.toStdString()) != ChoiceEffect::none) {
            update_footer();
            views_.touched();
          }
        });
        // Enter takes the same path as the button, and submit() stops there if prepare_submit()
        // yields nothing.
        QObject::connect(input, &QLineEdit::returnPressed, this, [this] { submit(); });
        inputs_.emplace(q, input);
      }
      focus_other_ = q;
    }
    apply(effect);
  }

  // Counts the answered questions from the state, not from the widgets; without a state the count
  // is 0. With 2 of 3 answered the label reads "2/3 selected" and "Submit" is disabled; at 3 of 3
  // it is enabled. A card without questions never enables it.
  void update_footer() {
    const ChoiceCardState* state = views_.find_choice(key_);
    std::size_t done = 0;
    if (state)
      for (const auto& a : state->answers(card_)) done += answered_question(a) ? 1 : 0;
    const std::size_t total = card_.questions.size();
    if (progress_ && total >= 2)
      progress_->setText(qstr(core::i18n_translate_fmt(
          "{done}/{total} selected", {{"done", std::to_string(done)}, {"total", std::to_string(total)}})));
    if (submit_) submit_->setEnabled(total > 0 && done == total);
  }

  void apply(ChoiceEffect effect) {
    if (effect == ChoiceEffect::submit) submit();
    else if (effect == ChoiceEffect::redraw) views_.changed(key_);
  }

  // Sends the answer only if prepare_submit() yields one; otherwise nothing changes and no redraw
  // is asked for. The answers are confirmed only after send() accepts the text, so a refused
  // answer stays open for another try, with the busy notice shown.
  void submit() {
    ChoiceCardState* state = views_.find_choice(key_);
    if (!state || !interactive_) return;
    auto submission = state->prepare_submit(card_);
    if (!submission) return;
    refused_ = !views_.send(key_.thread, submission->text);
    if (!refused_) state->confirm_sent(std::move(submission->answers));
    views_.changed(key_);
  }

  ChoiceKey key_;
  std::uint64_t number_;
  core::NormalizedChoiceCard card_;
  bool title_;
  // Keyed by question index and filled by toggle_other(); an entry stays for the life of the view,
  // even while its field is closed.
  std::map<std::size_t, QLineEdit*> inputs_;
  QLabel* progress_ = nullptr;
  QPushButton* submit_ = nullptr;
  // Set by toggle_other() and consumed by the next refresh().
  std::optional<std::size_t> focus_other_;
  bool refused_ = false;
};

}  // namespace

CardView* make_choice_view(CardViews& views, const ChoiceKey& key, std::uint64_t number,
                           const core::NormalizedChoiceCard& card, bool title, std::string content,
                           QWidget* parent) {
  return new ChoiceView(views, key, number, card, title, std::move(content), parent);
}

}  // namespace mirvane::desktop
