// Page behaviour: action forms posting JSON, dialogs, one-time secrets,
// notices, the account menu and the settings tabs.
(function () {
  "use strict";
  var NOTICE_KEY = "jovix_notice";

  function csrf() {
    var m = document.querySelector('meta[name="csrf-token"]');
    return m ? m.getAttribute("content") : "";
  }

  var toastTimer = null;
  function notice(text) {
    var t = document.querySelector(".toast");
    if (!t) return;
    t.textContent = text;
    t.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { t.hidden = true; }, 4500);
  }

  function openDialog(id) {
    var d = document.getElementById(id);
    if (!d || !d.showModal) return;
    if (!d.open) d.showModal();
    if (id !== "secret-dialog") history.replaceState(null, "", "#" + id);
  }
  function closeDialog(d) {
    if (d.open) d.close();
  }
  document.addEventListener("close", function (ev) {
    var d = ev.target;
    if (!(d instanceof HTMLDialogElement)) return;
    if (location.hash === "#" + d.id) history.replaceState(null, "", location.pathname + location.search);
    if (d.id === "secret-dialog") {
      document.getElementById("secret-value").value = "";
      var next = d.getAttribute("data-next");
      d.removeAttribute("data-next");
      location.href = next || location.pathname + location.search;
    }
  }, true);

  // The confirmation dialog: resolves true only through its action button.
  function confirmAction(form) {
    return new Promise(function (resolve) {
      var d = document.getElementById("confirm-dialog");
      d.querySelector(".confirm-title").textContent = form.getAttribute("data-confirm-title") || "确认操作";
      d.querySelector(".confirm-message").textContent = form.getAttribute("data-confirm");
      var action = d.querySelector(".confirm-action");
      action.textContent = form.getAttribute("data-confirm-action") || "确定";
      action.classList.toggle("danger", form.hasAttribute("data-danger"));
      var chosen = false;
      action.onclick = function () { chosen = true; d.close(); };
      d.addEventListener("close", function once() { d.removeEventListener("close", once); resolve(chosen); });
      d.showModal();
    });
  }

  function fields(form) {
    var body = {};
    var els = form.elements;
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (!el.name) continue;
      if (el.type === "checkbox") body[el.name] = el.checked;
      else body[el.name] = el.value;
    }
    if (typeof body.enabled === "string") body.enabled = body.enabled === "true";
    return body;
  }

  function remember(form) {
    var els = form.elements;
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      el.dataset.previous = el.type === "checkbox" ? String(el.checked) : el.value;
    }
  }
  function restore(form) {
    var els = form.elements;
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (el.dataset.previous === undefined) continue;
      if (el.type === "checkbox") el.checked = el.dataset.previous === "true";
      else el.value = el.dataset.previous;
    }
  }

  function showSecret(form, value, appId) {
    var d = document.getElementById("secret-dialog");
    d.querySelector(".secret-title").textContent = form.getAttribute("data-key-title") || "API Key";
    d.querySelector(".secret-note").textContent = form.getAttribute("data-key-note") || "仅显示一次，请立即保存。";
    document.getElementById("secret-value").value = value;
    if (appId) d.setAttribute("data-next", "/admin/apps/" + appId);
    var host = form.closest("dialog");
    if (host && host !== d) host.close();
    d.showModal();
  }

  // A WeChat login: its QR code shows until the scan is confirmed (the
  // page reloads with the new bot) or the code expires. Each status call
  // waits on WeChat for a while, so the next one follows at once.
  var WECHAT_STATUS = { wait: "请用微信扫码", scaned: "已扫码，请在手机上确认" };
  async function wechatLogin(form, login) {
    var box = form.parentNode.querySelector(".wechat-qr");
    var line = box.querySelector(".wechat-status");
    box.querySelector("img").src = login.qrSvg;
    box.hidden = false;
    form.hidden = true;
    line.textContent = WECHAT_STATUS.wait;
    var dialog = form.closest("dialog");
    var url = form.getAttribute("data-wechat-login") + encodeURIComponent(login.sessionId);
    while (dialog.open) {
      var answer = null;
      try {
        var response = await fetch(url, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf() },
          body: "{}", credentials: "same-origin", redirect: "error"
        });
        answer = await response.json();
        if (!response.ok) { line.textContent = (answer.error && answer.error.message) || "操作失败，请重试。"; break; }
      } catch (e) { line.textContent = "网络异常，请重试。"; break; }
      if (answer.status === "confirmed") {
        sessionStorage.setItem(NOTICE_KEY, "Bot 已接入");
        location.reload();
        return;
      }
      if (answer.status === "expired") { line.textContent = "二维码已过期，请重新获取。"; break; }
      line.textContent = WECHAT_STATUS[answer.status] || WECHAT_STATUS.wait;
    }
    form.hidden = false;
  }

  async function submit(form, submitter) {
    if (form.hasAttribute("data-confirm") && !(await confirmAction(form))) {
      if (form.hasAttribute("data-auto-submit")) restore(form);
      return;
    }
    var button = form.querySelector('[type="submit"]');
    if (button && button.disabled) return;
    if (button) button.disabled = true;
    var errorLine = form.querySelector(".form-error");
    if (errorLine) errorLine.hidden = true;
    var message = null;
    try {
      var response = await fetch(form.getAttribute("data-api"), {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf() },
        body: JSON.stringify(fields(form)),
        credentials: "same-origin",
        redirect: "error"
      });
      var answer = null;
      try { answer = await response.json(); } catch (e) {
        message = "服务器返回了非预期的响应（HTTP " + response.status + "），请稍后重试或查看服务日志。";
      }
      if (!message && !response.ok) {
        if (response.status === 401 && answer && answer.error && answer.error.code === "admin_unauthorized") {
          location.href = "/admin/login";
          return;
        }
        message = (answer && answer.error && answer.error.message) || "操作失败，请重试。";
      }
      if (!message) {
        var pw = form.querySelectorAll('input[type="password"]');
        for (var i = 0; i < pw.length; i++) pw[i].value = "";
        var success = form.getAttribute("data-success") || "操作已完成";
        if (form.hasAttribute("data-key-result") && (answer.api_key || answer.secret)) {
          showSecret(form, answer.api_key || answer.secret, answer.app && answer.app.id);
        } else if (answer.qrSvg && form.hasAttribute("data-wechat-login")) {
          wechatLogin(form, answer);
        } else if (answer.ping) {
          var p = answer.ping;
          notice(p.ok ? "Webhook 正常：HTTP " + p.status + "，" + p.durationMs + " ms" : "Webhook 测试失败：" + p.error);
        } else if (form.hasAttribute("data-redirect")) {
          location.href = form.getAttribute("data-redirect");
        } else if (form.hasAttribute("data-reload")) {
          sessionStorage.setItem(NOTICE_KEY, success);
          location.reload();
        } else {
          notice(success);
          remember(form);
        }
      }
    } catch (e) {
      message = "网络异常，请重试。";
    } finally {
      if (button) button.disabled = false;
    }
    if (message) {
      if (form.hasAttribute("data-auto-submit")) restore(form);
      if (errorLine) { errorLine.textContent = message; errorLine.hidden = false; }
      else notice(message);
    }
  }

  document.addEventListener("submit", function (ev) {
    var form = ev.target;
    if (!form.hasAttribute("data-api")) return;
    ev.preventDefault();
    submit(form, ev.submitter);
  });
  document.addEventListener("change", function (ev) {
    var form = ev.target.form;
    if (!form || !form.hasAttribute("data-auto-submit")) return;
    if (form.hasAttribute("data-api")) submit(form);
    else form.submit();
  });

  document.addEventListener("click", function (ev) {
    var t = ev.target;
    var opener = t.closest("[data-dialog]");
    if (opener) {
      openDialog(opener.getAttribute("data-dialog"));
      var tab = opener.getAttribute("data-settings-tab");
      if (tab) selectTab(document.getElementById("tab-" + tab));
      return;
    }
    var closer = t.closest("[data-close]");
    if (closer) { closeDialog(closer.closest("dialog")); return; }
    if (t instanceof HTMLDialogElement) { closeDialog(t); return; }
    var copy = t.closest("[data-copy]");
    if (copy) {
      var field = document.getElementById(copy.getAttribute("data-copy"));
      if (navigator.clipboard) {
        navigator.clipboard.writeText(field.value).then(function () { notice("已复制"); }, function () {
          field.select(); notice("已选中文本，请手动复制");
        });
      } else { field.select(); notice("已选中文本，请手动复制"); }
      return;
    }
    var menuButton = t.closest("[data-account-menu]");
    var popup = document.querySelector(".account-popup");
    if (menuButton && popup) {
      popup.hidden = !popup.hidden;
      menuButton.setAttribute("aria-expanded", String(!popup.hidden));
    } else if (popup && !t.closest(".account-popup")) {
      popup.hidden = true;
    }
  });
  document.addEventListener("keydown", function (ev) {
    if (ev.key === "Escape") { var p = document.querySelector(".account-popup"); if (p) p.hidden = true; }
  });

  function selectTab(tab) {
    if (!tab) return;
    var tabs = tab.parentNode.querySelectorAll('[role="tab"]');
    for (var i = 0; i < tabs.length; i++) {
      var on = tabs[i] === tab;
      tabs[i].setAttribute("aria-selected", String(on));
      tabs[i].tabIndex = on ? 0 : -1;
      document.getElementById(tabs[i].getAttribute("aria-controls")).hidden = !on;
    }
    tab.focus();
  }
  document.addEventListener("click", function (ev) {
    var tab = ev.target.closest('[role="tab"]');
    if (tab) selectTab(tab);
  });
  document.addEventListener("keydown", function (ev) {
    var tab = ev.target.closest && ev.target.closest('[role="tab"]');
    if (!tab) return;
    var tabs = Array.prototype.slice.call(tab.parentNode.querySelectorAll('[role="tab"]'));
    var i = tabs.indexOf(tab);
    var next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[ev.key];
    if (next === undefined) return;
    ev.preventDefault();
    selectTab(tabs[(next + tabs.length) % tabs.length]);
  });

  window.addEventListener("pagehide", function () {
    var v = document.getElementById("secret-value");
    if (v) v.value = "";
  });
  document.addEventListener("DOMContentLoaded", function () {
    var forms = document.querySelectorAll("form[data-auto-submit]");
    for (var i = 0; i < forms.length; i++) remember(forms[i]);
    var kept = sessionStorage.getItem(NOTICE_KEY);
    if (kept) { sessionStorage.removeItem(NOTICE_KEY); notice(kept); }
    var id = location.hash.slice(1);
    if (id && id !== "secret-dialog" && document.getElementById(id) instanceof HTMLDialogElement) openDialog(id);
  });
})();
