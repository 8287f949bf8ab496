/*
 * Turns the mirrored state into what the composer shows and allows, and holds the draft itself.
 * composer_context_of flattens a thread, or the preferences for a new chat, into one
 * ComposerContext, and free functions derive mode, placeholder, send permission and button from
 * it. ComposerModel keeps that context beside the text and attachments and signals when they move.
 * A send is built by composer_message and composer_send_action; once it is accepted, sent() takes
 * what was sent out of the draft.
 */
#include "desktop/composer/composer_model.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "core/links/agents/agent_pick.h"
#include "core/links/agent_calls/device_agents.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/labels.h"
#include "core/model/threads/thread_files.h"
#include "desktop/composer/agent_choice.h"
#include "desktop/composer/new_chat_row.h"
#include "desktop/mirror/mirror_state.h"

#include <algorithm>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

constexpr std::string_view kDefaultPlaceholder = "Ask anything, or describe a change to make";

// Cloud agents run bot threads wherever the bot lives.
bool cloud_agent(std::string_view agent) { return agent == "brindlow" || agent == "zari_bot"; }

}  // namespace

// The order of the tests matters. A bot's own thread is BotThread even if it also has a group,
// while the thread of a group's member bot is Normal: it fails the second test for being a member
// and the third for having a bot.
ChatMode chat_mode_of(const ComposerContext& c) {
  if (!c.thread) return c.bot_selected ? ChatMode::BotSelected : ChatMode::Normal;
  if (c.bot && !c.member) return ChatMode::BotThread;
  if (c.group && !c.bot) return ChatMode::GroupThread;
  return ChatMode::Normal;
}

std::string composer_placeholder(const ComposerContext& c) {
  const ChatMode mode = chat_mode_of(c);
  if (mode == ChatMode::BotThread || mode == ChatMode::GroupThread) {
    // A bot the mirror does not know has no name, so the title is tried next, then the default
    // text.
    if (c.bot && c.bot_name) return core::i18n_translate_fmt("Message {name}", {{"name", *c.bot_name}});
    if (!c.title.empty()) return core::i18n_translate_fmt("Message {name}", {{"name", c.title}});
  }
  return std::string(core::i18n_translate(kDefaultPlaceholder));
}

RowRange composer_rows(ChatMode mode) {
  if (mode == ChatMode::BotThread || mode == ChatMode::GroupThread) return {1, 12};
  return {2, 12};
}

bool composer_can_send(const ComposerContext& c, bool empty) {
  if (empty) return false;
  const ChatMode mode = chat_mode_of(c);
  // A bot's thread on a plain agent goes on only with that agent: another choice, or none, turns
  // sending off. Cloud agents and threads with no agent recorded skip this test.
  if (mode == ChatMode::BotThread && !c.agent.empty() && !cloud_agent(c.agent) &&
      c.choice_agent != c.agent)
    return false;
  return c.choice_agent || mode == ChatMode::BotSelected || mode == ChatMode::GroupThread;
}

namespace {

// The names of a group chat's member bots, in its "bots" order.
std::vector<MentionBot> group_bots(const MirrorState& state, core::Chat chat) {
  std::vector<MentionBot> out;
  const codec::Value* list = chat.object().find("bots");
  if (!list || !list->is_array()) return out;
  // Ids that are not strings and unknown bots are skipped, so an index in the result need not
  // match one in the stored list.
  for (const codec::Value& id : list->as_array())
    if (id.is_string())
      if (auto bot = mirror_find_bot(state, id.as_string())) out.push_back({bot->name, bot->avatar, bot->id});
  return out;
}

}  // namespace

// Sending wins over stopping: during a turn a sendable draft shows Queue, and emptying it brings
// Stop back. Busy but not running, with nothing to send, gives Disabled.
ComposerAction composer_action(bool can_send, bool busy, bool running) {
  if (can_send) return busy ? ComposerAction::Queue : ComposerAction::Send;
  return running ? ComposerAction::Stop : ComposerAction::Disabled;
}

std::optional<std::string> composer_choice_agent(const MirrorState& state, std::optional<uint64_t> thread) {
  const core::Prefs& prefs = state.store.prefs;
  // A thread id the mirror does not hold gives null and is treated like a new chat.
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  if (!t) {
    const auto& enabled = core::enabled_agents_for_device(prefs, std::nullopt);
    if (prefs.agent && core::agent_enabled_for_device(prefs, std::nullopt, *prefs.agent)) return prefs.agent;
    if (!enabled.empty()) return enabled.front();
    return std::nullopt;
  }
  if (!t->bot || t->member_of || cloud_agent(t->agent)) {
    if (t->agent.empty()) return std::nullopt;
    return t->agent;
  }
  // Stays empty when detection on the thread's device has no result yet or has failed, as the map
  // then holds no agent list.
  std::vector<core::AgentChoice> detected;
  if (auto it = state.agents.find(t->machine); it != state.agents.end())
    if (const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&it->second))
      for (const auto& a : *list) {
        // The thread's own agent wins as soon as it is found available, before the enabled agents
        // are looked at.
        if (a.id == t->agent && a.available) return t->agent;
        detected.push_back({a.id, a.available});
      }
  return core::pick_available_agent(detected, core::enabled_agents_for_device(prefs, t->machine), prefs.agent);
}

// Fills the parts common to all chats first, then those of the thread. The chosen agent is passed
// in, not worked out here, and bot_selected keeps its default of false.
ComposerContext composer_context_of(const MirrorState& state, std::optional<uint64_t> thread,
                                    std::optional<std::string> choice_agent, bool can_steer, uint64_t now,
                                    const std::map<std::string, core::Reach>* reach) {
  ComposerContext c;
  c.choice_agent = std::move(choice_agent);
  // The empty key is this computer. No entry leaves the area at Detecting, and a detection error
  // is shown even when an agent is chosen.
  if (auto it = state.agents.find(std::nullopt); it != state.agents.end()) {
    if (const auto* error = std::get_if<std::string>(&it->second)) {
      c.agents = AgentsArea::Failed;
      c.agents_error = *error;
    } else if (c.choice_agent) {
      c.agents = AgentsArea::Chosen;
    } else {
      const auto& list = std::get<std::vector<zorbel::AgentInfo>>(it->second);
      const bool any = std::any_of(list.begin(), list.end(), [](const auto& a) { return a.available; });
      c.agents = any ? AgentsArea::Enable : AgentsArea::Install;
    }
  }
  const core::Thread* t = thread ? mirror_thread(state, *thread) : nullptr;
  const core::Prefs& prefs = state.store.prefs;
  c.access = t ? t->access : prefs.access;
  if (t) c.device = t->machine;
  c.picker_agents = picker_agents(state, c.device);
  c.favorites = prefs.favorites;
  c.projects = prefs.projects;
  // Model and effort belong to one agent, so they are copied only when the choice is the agent
  // they were stored for. Otherwise they stay none, which means the agent's defaults.
  if (c.choice_agent && t && t->agent == *c.choice_agent) {
    c.choice_model = t->model;
    c.choice_effort = t->effort;
  } else if (c.choice_agent && !t && prefs.agent == c.choice_agent) {
    c.choice_model = prefs.model;
    c.choice_effort = prefs.effort;
  }
  // From here on a thread is needed; a new chat returns with the thread fields at their defaults.
  if (!t) return c;
  if (reach) c.offline_device = offline_device_label(state, *reach, t->machine, t->machine_name);
  if (t->group && !t->bot) c.mention_bots = group_bots(state, *t->group);
  c.thread = t->id;
  c.bot = t->bot.has_value();
  c.group = t->group.has_value();
  c.member = t->member_of.has_value();
  c.agent = t->agent;
  c.title = core::display_thread_title(t->title);
  if (t->bot)
    if (auto bot = mirror_find_bot(state, *t->bot)) c.bot_name = bot->name;
  // busy is not set for a group, so composer_action offers Send there and never Queue, even while
  // members run.
  if (c.group) {
    // A group runs while any of its members does.
    for (const uint64_t id : state.running) {
      const core::Thread* member = mirror_thread(state, id);
      if (member && member->member_of == t->id) c.running = true;
    }
  } else {
    // busy is wider than running: it also holds while prompts wait in the queue, so a new one
    // lines up behind them.
    c.running = state.running.count(t->id) > 0;
    c.busy = mirror_thread_running(state, t->id) || state.pending.count(t->id) > 0;
  }
  // Without an entry, queued stays none, which differs from an empty list.
  if (auto it = state.pending.find(t->id); it != state.pending.end()) c.queued = queued_rows(it->second, can_steer);
  if (t->context && core::thread_context_stale(*t, now)) c.stale_tokens = t->context->tokens;
  if (auto it = state.background.find(t->id); it != state.background.end()) c.tasks = it->second;
  return c;
}

core::UserMessage composer_message(std::string_view text, const std::vector<std::filesystem::path>& files) {
  core::UserMessage m;
  m.text = std::string(base::trim_unicode_space(text));
  // Takes the attached paths as they are, in order; the kind of file is not checked here.
  m.images = files;
  return m;
}

base::Result<codec::Value> composer_send_action(uint64_t thread, bool group, const core::UserMessage& message) {
  // A message that cannot be encoded returns its error here, before an action is built.
  MIRVANE_TRY(body, codec::to_value(message));
  codec::Value pair = codec::Value::array();
  pair.push_back(codec::Value(thread));
  pair.push_back(std::move(body));
  codec::Value action = codec::Value::object();
  action.set(group ? "SendToGroup" : "Enqueue", std::move(pair));
  return action;
}

codec::Value composer_stop_action(uint64_t thread, bool group) {
  codec::Value action = codec::Value::object();
  action.set(group ? "StopGroup" : "Stop", codec::Value(thread));
  return action;
}

std::string stale_notice_text(uint64_t tokens) {
  return core::i18n_translate_fmt(
      "Over an hour since the last reply, so the agent's cache has expired: your next message sends all "
      "{tokens} tokens of this conversation again, using much more of your quota. For a new task, a new "
      "thread is far cheaper.",
      {{"tokens", core::format_count_compact(tokens)}});
}

// Dismissals are kept by thread id and not removed, so a dismissed thread stays quiet if it goes
// stale again, while other threads still show the notice.
bool ComposerModel::stale_notice() const {
  return context_.thread && !context_.running && context_.stale_tokens &&
         !stale_dismissed_.count(*context_.thread);
}

void ComposerModel::dismiss_stale() {
  // insert reports false for a thread already dismissed, so a second call does not notify again.
  if (!context_.thread || !stale_dismissed_.insert(*context_.thread).second) return;
  changed.notify();
}

bool ComposerModel::empty() const {
  return base::trim_unicode_space(text_).empty() && attachments_.empty();
}

// An equal text returns early, so a listener that writes the same text back starts no signal loop.
void ComposerModel::set_text(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  text_changed.notify();
}

void ComposerModel::set_context(ComposerContext context) {
  // Compares the whole context, so a freshly built one can be passed at any time and listeners
  // hear only of real differences.
  if (context == context_) return;
  context_ = std::move(context);
  update();
}

void ComposerModel::add_attachment(const std::filesystem::path& path) {
  if (std::find(attachments_.begin(), attachments_.end(), path) != attachments_.end()) return;
  attachments_.push_back(path);
  update();
}

// Duplicates are dropped at their later place: a, b, a becomes a, b. It notifies even if the list
// ends up the same.
void ComposerModel::set_attachments(const std::vector<std::filesystem::path>& paths) {
  attachments_.clear();
  for (const std::filesystem::path& p : paths)
    if (std::find(attachments_.begin(), attachments_.end(), p) == attachments_.end()) attachments_.push_back(p);
  update();
}

void ComposerModel::remove_attachment(size_t index) {
  // An index past the end, such as one from an outdated row, is ignored without a signal.
  if (index >= attachments_.size()) return;
  attachments_.erase(attachments_.begin() + static_cast<std::ptrdiff_t>(index));
  update();
}

void ComposerModel::sent(std::string_view text, const std::vector<std::filesystem::path>& files) {
  // Compared untrimmed, so `text` must be the draft as it stood, not the trimmed message: a draft
  // of "hi " is not cleared by "hi". The clearing is announced through changed, not text_changed.
  if (text_ == text) text_.clear();
  // Matches by path, so files attached after the send stay.
  std::erase_if(attachments_, [&](const std::filesystem::path& p) {
    return std::find(files.begin(), files.end(), p) != files.end();
  });
  update();
}

// Derived values are computed at each call and not stored, so a signal is all that is needed.
void ComposerModel::update() {
  changed.notify();
}

}  // namespace mirvane::desktop
