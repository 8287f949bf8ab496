/*
 * Maps SSH model states to the texts, tones and button states that the page draws, without
 * touching a widget. Row functions each take one state and return its wording. The editor function
 * reads the whole editor state at once and runs the form reader itself, so the buttons follow the
 * same completeness rule that produces the record.
 */
#include "desktop/settings/ssh_rows.h"

#include "core/model/i18n/i18n.h"

namespace mirvane::desktop {

using core::i18n_translate_owned;

ToneText ssh_connection_label(const SshConnState& state) {
  switch (state.kind) {
    case SshConnState::Kind::Connecting: return {i18n_translate_owned("Connecting…"), Tone::Warning};
    case SshConnState::Kind::Connected: return {i18n_translate_owned("connected"), Tone::Success};
    // Failed leaves the switch for the shared return below, which also gives a result for a value
    // outside the enumerators. With no default label, compilers can warn when a new kind is not
    // handled.
    case SshConnState::Kind::Failed: break;
  }
  return {i18n_translate_owned("connection failed"), Tone::Danger};
}

std::optional<ToneText> ssh_share_line(const ShareStatus& status) {
  switch (status.kind) {
    case ShareStatus::Kind::Sharing: return ToneText{i18n_translate_owned("Connecting…"), Tone::Muted};
    case ShareStatus::Kind::Shared:
      return ToneText{i18n_translate_owned("Server shared with your account."), Tone::Success};
    case ShareStatus::Kind::Failed: break;
  }
  // The failure message is passed on as it stands, not translated here.
  return ToneText{status.message, Tone::Danger};
}

std::string ssh_remove_question(const core::SshServer& server) {
  // The two wordings tell the user what stays behind, so a change in what removal leaves must be
  // matched here.
  if (server.core)
    return core::i18n_translate_fmt("Remove the SSH connection to {name}? Mirvane and its data stay on the server.",
                                    {{"name", server.name}});
  return core::i18n_translate_fmt(
      "Delete {name}? Its workspace and conversations stay on this machine, read-only, until you delete the "
      "workspace. What Mirvane installed on the server stays there.",
      {{"name", server.name}});
}

SshEditorView ssh_editor_view(const SshEditor& e) {
  SshEditorView v;
  v.title = i18n_translate_owned(e.editing_id ? "Edit SSH connection" : "Add SSH connection");
  // A new server has no id, so an empty one is passed; the id does not affect whether the form is
  // complete.
  v.blocked = e.saving || !read_ssh_server_form(e.form, e.editing_id.value_or(std::string()));
  using K = SshTestState::Kind;
  // One status at a time, by priority: an editor error hides any test state. The meaning of
  // test.text depends on the kind: the system name after a success, the error message after a
  // failure.
  if (e.error) {
    v.status = ToneText{*e.error, Tone::Danger};
  } else if (e.test.kind == K::Testing) {
    v.status = ToneText{i18n_translate_owned("Testing…"), Tone::Muted};
  } else if (e.test.kind == K::Succeeded) {
    std::string text = core::i18n_translate_fmt("Connection successful ({system})", {{"system", e.test.text}});
    // Without a host key the success text stays a single line.
    if (e.test.host_key)
      text += "\n" + core::i18n_translate_fmt(e.test.host_key_new
                                                  ? "Host key {fingerprint}: seen for the first time and trusted from "
                                                    "now on; a changed key will be refused."
                                                  : "Host key {fingerprint}, the one trusted before.",
                                              {{"fingerprint", *e.test.host_key}});
    v.status = ToneText{std::move(text), Tone::Success};
  } else if (e.test.kind == K::Failed) {
    v.status = ToneText{e.test.text, Tone::Danger};
  }
  v.test_label = i18n_translate_owned(e.test.kind == K::Testing ? "Testing…" : "Test connection");
  // A running test disables only this button; Done stays usable while the form is complete and no
  // save runs.
  v.test_enabled = e.test.kind != K::Testing && !v.blocked;
  v.save_enabled = !v.blocked;
  switch (e.form.auth) {
    case core::SshAuth::Default:
      v.auth_hint = i18n_translate_owned("Use the SSH agent and standard OpenSSH authentication.");
      break;
    case core::SshAuth::Password:
      v.auth_hint = i18n_translate_owned(
          "Mirvane signs in by itself whenever it connects, so the password is saved on this machine, in a file "
          "only you can read.");
      break;
    case core::SshAuth::Identity:
      v.auth_hint =
          i18n_translate_owned("Use only this private-key file. A key with a passphrase must be in your SSH agent.");
      break;
  }
  return v;
}

}  // namespace mirvane::desktop
