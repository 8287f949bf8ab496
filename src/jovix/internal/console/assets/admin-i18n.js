// Translates the rendered Chinese page into English in the browser. The
// server always renders Chinese; the language lives in local storage.
(function () {
  "use strict";
  var KEY = "jovix.language";
  var DICT = {
    "总览": "Overview", "工作台": "Workbench", "应用": "Apps", "Bot": "Bots", "事件": "Events", "操作记录": "Activity",
    "文档": "Docs", "系统": "System", "用户管理": "Users", "集群": "Cluster", "设置": "Settings",
    "退出登录": "Sign out", "账户": "Account", "通用": "General", "关于": "About", "主题": "Theme",
    "语言": "Language", "浅色": "Light", "深色": "Dark", "跟随系统": "System", "简体中文": "简体中文",
    "当前密码": "Current password", "新密码": "New password", "确认新密码": "Confirm new password",
    "修改密码": "Change password", "保存后会退出所有登录会话，请使用新密码重新登录。": "Saving signs you out everywhere. Sign in again with the new password.",
    "IM 连接服务": "IM connector", "为 Agent 产品接入微信与 Telegram 机器人，并通过签名 Webhook 投递消息。": "Connects WeChat and Telegram bots to agent products and delivers messages as signed webhooks.",
    "确认操作": "Confirm", "取消": "Cancel", "确定": "OK", "仅显示一次，请立即保存。": "Shown once. Save it now.",
    "复制": "Copy", "我已保存": "I saved it", "关闭": "Close", "登录": "Sign in", "注册": "Sign up",
    "一个 IM 连接服务，多个 Agent 产品": "One IM connector, many agent products", "扫码接入。": "Scan to connect.",
    "消息直达你的产品。": "Messages straight to your product.",
    "为每个产品创建应用，用户扫码绑定微信 bot，消息通过签名 Webhook 送达你的后端。": "Create an app per product; users bind WeChat bots by scanning, and messages reach your backend as signed webhooks.",
    "管理工作台": "Console", "邮箱": "Email", "密码": "Password", "确认密码": "Confirm password",
    "进入工作台 →": "Enter the console →", "注册并进入工作台 →": "Sign up and enter →", "还没有账号？": "No account yet?",
    "已有账号？": "Have an account?", "至少 8 个字符。": "At least 8 characters.",
    "IM 接入，从这里开始。": "IM integration starts here.", "已启用应用": "Enabled apps", "在线 bot": "Online bots",
    "待投递事件": "Pending events", "创建第一个应用": "Create your first app", "管理应用": "Manage apps",
    "接入 bot": "Connect bots", "阅读 API 文档": "Read the API docs",
    "每个产品一个应用，拿到 API Key 和 Webhook 签名密钥。": "One app per product, with an API key and a webhook signing secret.",
    "产品调用扫码接口，用户扫码确认后 bot 即可收发消息。": "Your product starts a QR login; once the user confirms, the bot sends and receives.",
    "发送消息、接收 Webhook、拉取事件流。": "Send messages, receive webhooks, pull the event stream.",
    "创建应用": "Create app", "暂无应用": "No apps yet", "名称": "Name", "状态": "Status", "有效 Key": "Active keys",
    "管理": "Manage", "未配置": "Not set", "已启用": "Enabled", "已停用": "Disabled", "Webhook 地址（可选）": "Webhook URL (optional)",
    "创建": "Create", "重命名": "Rename", "启用应用": "Enable app", "停用应用": "Disable app", "停用": "Disable",
    "停用后该应用的 API Key 将无法使用，bot 停止拉取消息，Webhook 暂停，事件会等待恢复后投递。": "While disabled, the app's keys stop working, its bots stop polling, webhooks pause and events wait.",
    "查看事件": "View events", "Webhook 地址": "Webhook URL", "保存": "Save",
    "接收方需在 10 秒内返回 2xx；失败后从 5 秒到 8 小时逐步重试，共约 16 小时；同一会话内的事件按顺序投递。": "Answer 2xx within 10 seconds; failures are retried from 5 seconds up to 8 hours, for about 16 hours; events of one chat arrive in order.",
    "发送测试事件": "Send test event", "查看签名密钥": "Show signing secret", "轮换签名密钥": "Rotate signing secret",
    "Webhook 签名密钥": "Webhook signing secret",
    "请求头 X-Jovix-Signature 携带 t=时间戳,v1=签名；签名为用此密钥对“时间戳.请求体”计算的 HMAC-SHA256。": "The X-Jovix-Signature header carries t=timestamp,v1=signature: the HMAC-SHA256 of \"timestamp.body\" with this secret.", "新的签名密钥": "New signing secret", "轮换": "Rotate",
    "轮换签名密钥？": "Rotate the signing secret?", "轮换后旧密钥立即失效，接收方需要换用新密钥验证签名。": "The old secret stops working at once; receivers must verify with the new one.",
    "新建 API Key": "New API key", "前缀": "Prefix", "创建时间": "Created", "最近使用": "Last used", "未命名": "Unnamed",
    "有效": "Active", "已吊销": "Revoked", "吊销": "Revoke", "吊销 API Key？": "Revoke the API key?",
    "这是最后一个有效 Key，吊销后产品将无法调用 API。": "This is the last active key: your product can no longer call the API.",
    "吊销后使用该 Key 的请求会被拒绝。": "Requests with this key will be refused.",
    "轮换 Key：先新建一个 Key 并部署，确认旧 Key 不再使用后再吊销。": "To rotate: create a new key, deploy it, then revoke the old one.",
    "暂无 bot。产品调用扫码接口、用户扫码确认后会显示在这里。": "No bots yet. They show up here once a user confirms your product's QR login.",
    "最近消息": "Last message", "查看全部 bot": "All bots", "最近事件": "Recent events", "暂无事件": "No events yet",
    "时间": "Time", "类型": "Type", "尝试次数": "Attempts", "查看全部事件": "All events", "接入指南": "Integration guide",
    "在产品后端配置：": "Configure your backend:", "为用户发起微信扫码登录，并轮询直到 confirmed：": "Start a WeChat QR login for a user and poll until confirmed:",
    "收到 message.received Webhook 后回复：": "Reply after a message.received webhook:", "危险操作": "Danger zone",
    "删除应用": "Delete app", "删除": "Delete", "应用的 API Key、bot、事件和媒体会一并删除，且无法恢复。": "The app's keys, bots, events and media are deleted too, for good.",
    "名称（可选）": "Name (optional)", "全部应用": "All apps", "全部状态": "All statuses", "正常": "Active", "已失效": "Expired",
    "绑定时间": "Bound", "断开": "Disconnect", "断开 bot？": "Disconnect the bot?", "断开后 bot 停止收发消息，用户需要重新扫码绑定。": "The bot stops at once; the user has to scan again to bind it.",
    "待投递": "Pending", "已投递": "Delivered", "失败": "Failed", "内容": "Payload", "重新投递": "Redeliver", "立即投递": "Deliver now",
    "重试中": "Retrying", "在线": "Online", "等待接管": "Waiting for a pod", "需要重新扫码": "Needs a rescan",
    "操作人": "Actor", "操作": "Action", "对象": "Target", "暂无操作记录": "No activity yet", "（所有用户）": " (all users)",
    "最近 100 条控制台操作": "The latest 100 console actions", "，不记录密钥或消息内容。": "; keys and message contents are never recorded.",
    "新建用户": "New user", "开放注册": "Open sign-up", "身份": "Role", "最近登录": "Last sign-in", "当前账号": "You",
    "系统管理员": "Administrator", "普通用户": "Member", "重置密码": "Reset password",
    "该用户的应用、API Key、bot 和事件会一并删除，操作记录会保留。": "The user's apps, keys, bots and events are deleted too; the activity log stays.",
    "在线节点": "Online pods", "用户": "Users", "节点": "Pod", "拉取的 bot": "Bots polled", "最近心跳": "Last heartbeat",
    "没有在线节点（只运行了 API？检查 JOVIX_RUN_POLLERS）": "No pods online (API only? Check JOVIX_RUN_POLLERS)",
    "刚刚": "just now", "—": "—", "操作已完成": "Done", "操作失败，请重试。": "Failed. Please try again.",
    "网络异常，请重试。": "Network error. Please try again.", "已复制": "Copied", "已选中文本，请手动复制": "Text selected. Copy it yourself.",
    "应用已启用": "App enabled", "应用已停用": "App disabled", "Webhook 已保存": "Webhook saved", "API Key 已吊销": "API key revoked",
    "最新": "Newest", "更早 →": "Older →",
    "接入 Telegram bot": "Connect a Telegram bot", "微信扫码接入": "Connect WeChat by QR code",
    "用户标识": "User ID", "接入": "Connect", "获取二维码": "Get QR code", "微信登录二维码": "WeChat login QR code",
    "Token 来自 @BotFather；bot 收到的消息会作为该应用的事件送达。": "The token comes from @BotFather; the bot's messages arrive as this app's events.",
    "请用微信扫码": "Scan with WeChat", "已扫码，请在手机上确认": "Scanned: confirm on the phone",
    "二维码已过期，请重新获取。": "The QR code expired. Get a new one.", "Bot 已接入": "Bot connected",
    "请填写用户标识（最多 200 个字符）。": "Enter a user ID (at most 200 characters).",
    "Bot Token 格式不正确：请填写 @BotFather 给出的 Token（123456:ABC…）。": "That is not a bot token: enter the one @BotFather gave (123456:ABC…).",
    "Telegram 拒绝了该 Bot Token。": "Telegram refused the bot token.", "请求失败。": "The request failed.",
    "名称已保存": "Name saved", "Bot 已断开": "Bot disconnected", "事件已重新排队": "Event queued again", "设置已保存": "Setting saved",
    "身份已更新": "Role updated", "用户已删除": "User deleted", "密码已重置": "Password reset", "用户已创建": "User created",
    "创建于": "Created", "账户：": "Account: ",
    "密码需为 8–256 个字符。": "Passwords must be 8–256 characters.", "当前密码不正确。": "The current password is wrong.",
    "邮箱格式不正确。": "Invalid email address.", "邮箱或密码不正确。": "Wrong email or password.",
    "登录尝试过多，请在 15 分钟后重试。": "Too many attempts. Try again in 15 minutes.", "尝试过多，请在 15 分钟后重试。": "Too many attempts. Try again in 15 minutes.",
    "注册请求过多，请在 15 分钟后重试。": "Too many sign-ups. Try again in 15 minutes.",
    "当前未开放注册，请联系管理员创建账号。": "Sign-up is closed. Ask an administrator for an account.",
    "该邮箱已注册。": "That email is already registered.", "两次输入的密码不一致。": "The passwords don't match.",
    "两次输入的新密码不一致。": "The new passwords don't match.", "新密码不能与当前密码相同。": "The new password must differ from the current one.",
    "不能修改自己的身份。": "You can't change your own role.", "不能删除自己的账号。": "You can't delete your own account.",
    "至少需要保留一个系统管理员。": "At least one administrator must remain.", "身份不正确。": "Invalid role.",
    "请求格式不正确。": "Malformed request.", "需要系统管理员权限。": "Administrator access required.", "请先登录。": "Please sign in.",
    "页面已失效，请刷新后重试。": "This page expired. Refresh and try again.", "管理操作必须从本站页面发起。": "Actions must come from this site.",
    "请使用 JSON 请求。": "Use a JSON request.", "不存在或无权访问。": "Not found or not yours.", "服务器错误，请稍后重试。": "Server error. Try again later.",
    "请填写名称。": "Please enter a name.", "名称过长（最多 100 个字符）。": "The name is too long (100 characters at most).",
    "Webhook 地址必须是 http(s) 链接。": "The webhook URL must be an http(s) link."
  };
  var PATTERNS = [
    [/^停用 (.+)？$/, "Disable $1?"], [/^删除用户 (.+)？$/, "Delete user $1?"], [/^删除 (.+)？$/, "Delete $1?"],
    [/^(\d+) 个投递失败 ↗$/, "$1 failed deliveries ↗"],
    [/^最多 (\d+) 个有效 Key，吊销旧 Key 后可新建$/, "Up to $1 active keys. Revoke one to create another."],
    [/^每个应用最多 (\d+) 个有效 API Key，请先吊销旧的。$/, "An app can have up to $1 active API keys. Revoke one first."],
    [/^(\d+) 已投递 · (\d+) 待投递 · (\d+) 失败$/, "$1 delivered · $2 pending · $3 failed"],
    [/^(\d+) 待投递 · (\d+) 失败$/, "$1 pending · $2 failed"],
    [/^(\d+) 正常 · (\d+) 已失效$/, "$1 active · $2 expired"],
    [/^(\d+) 分钟前$/, "$1 min ago"], [/^(\d+) 小时前$/, "$1 h ago"], [/^(\d+) 失败$/, "$1 failed"],
    [/^Webhook 正常：HTTP (\d+)，(\d+) ms$/, "Webhook OK: HTTP $1, $2 ms"],
    [/^Webhook 测试失败：([\s\S]*)$/, "Webhook test failed: $1"],
    [/^连接上游失败：([\s\S]*)$/, "The channel failed: $1"],
    [/^服务器返回了非预期的响应（HTTP (\d+)），请稍后重试或查看服务日志。$/, "Unexpected response (HTTP $1). Try again or check the logs."]
  ];
  var SKIP = { SCRIPT: 1, STYLE: 1, CODE: 1, PRE: 1, TEXTAREA: 1 };
  var sources = new WeakMap();
  var shown = new WeakMap();
  var attrSources = new WeakMap();
  var lang = "zh-CN";

  function pick() {
    try { var v = localStorage.getItem(KEY); if (v === "en" || v === "zh-CN") return v; } catch (e) {}
    return (navigator.language || "").toLowerCase().indexOf("zh") === 0 ? "zh-CN" : "en";
  }
  function translate(text) {
    var trimmed = text.trim();
    if (!trimmed) return text;
    var out = DICT[trimmed];
    if (out === undefined) {
      for (var i = 0; i < PATTERNS.length && out === undefined; i++) {
        if (PATTERNS[i][0].test(trimmed)) out = trimmed.replace(PATTERNS[i][0], PATTERNS[i][1]);
      }
    }
    if (out === undefined) return text;
    var start = text.indexOf(trimmed);
    return text.slice(0, start) + out + text.slice(start + trimmed.length);
  }
  function skipped(el) {
    for (; el && el.nodeType === 1; el = el.parentNode) {
      if (SKIP[el.tagName] || el.getAttribute("translate") === "no") return true;
    }
    return false;
  }
  // One Chinese word stands for one thing and for many: an element names
  // its English text itself (data-en) where the word's own does not fit,
  // as a table column of one app or bot per row.
  function english(node, src) {
    var el = node.parentNode;
    if (el && el.nodeType === 1 && el.hasAttribute("data-en") && el.childNodes.length === 1) {
      var start = src.indexOf(src.trim());
      return src.slice(0, start) + el.getAttribute("data-en") + src.slice(start + src.trim().length);
    }
    return translate(src);
  }
  function textNode(node) {
    if (skipped(node.parentNode)) return;
    var src = sources.has(node) ? sources.get(node) : node.nodeValue;
    if (!sources.has(node)) sources.set(node, src);
    var want = lang === "en" ? english(node, src) : src;
    shown.set(node, want);
    if (node.nodeValue !== want) node.nodeValue = want;
  }
  function element(el) {
    if (skipped(el)) return;
    ["placeholder", "aria-label"].forEach(function (name) {
      if (!el.hasAttribute(name)) return;
      var map = attrSources.get(el) || {};
      if (!(name in map)) map[name] = el.getAttribute(name);
      attrSources.set(el, map);
      var own = el.getAttribute("data-en-" + name);
      var want = lang === "en" ? (own !== null ? own : translate(map[name])) : map[name];
      if (el.getAttribute(name) !== want) el.setAttribute(name, want);
    });
  }
  function walk(root) {
    if (root.nodeType === 3) { textNode(root); return; }
    if (root.nodeType !== 1) return;
    element(root);
    var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (var n = w.nextNode(); n; n = w.nextNode()) {
      if (n.nodeType === 3) textNode(n); else element(n);
    }
  }
  var titleSource = null;
  function title() {
    if (titleSource === null) titleSource = document.title;
    var cut = titleSource.indexOf(" · ");
    var head = cut < 0 ? titleSource : titleSource.slice(0, cut);
    var tail = cut < 0 ? "" : titleSource.slice(cut);
    document.title = (lang === "en" ? translate(head) : head) + tail;
  }
  function apply() {
    document.documentElement.setAttribute("lang", lang === "en" ? "en" : "zh-CN");
    if (document.body) walk(document.body);
    title();
    var buttons = document.querySelectorAll("[data-language-choice]");
    for (var i = 0; i < buttons.length; i++) {
      buttons[i].setAttribute("aria-pressed", String(buttons[i].getAttribute("data-language-choice") === lang));
    }
  }
  function set(next) {
    lang = next;
    try { localStorage.setItem(KEY, next); } catch (e) {}
    apply();
  }
  lang = pick();
  document.addEventListener("DOMContentLoaded", function () {
    apply();
    new MutationObserver(function (records) {
      records.forEach(function (r) {
        if (r.type === "characterData") {
          if (r.target.nodeValue === shown.get(r.target)) return;
          sources.delete(r.target);
          textNode(r.target);
        }
        else r.addedNodes.forEach(walk);
      });
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  if (document.readyState !== "loading") apply();
  document.addEventListener("click", function (ev) {
    var b = ev.target.closest && ev.target.closest("[data-language-choice]");
    if (b) set(b.getAttribute("data-language-choice"));
  });
  window.addEventListener("storage", function (ev) {
    if (ev.key === KEY && (ev.newValue === "en" || ev.newValue === "zh-CN")) { lang = ev.newValue; apply(); }
  });
  window.JovixI18n = { translate: translate, get language() { return lang; } };
})();
