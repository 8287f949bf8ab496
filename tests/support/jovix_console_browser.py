#!/usr/bin/env python3
"""Drives a headless Chromium through the jovix web console, as a person
with an English browser would: signs in, creates an app in its dialog,
keeps the one-time key, then opens every page and reports, as one JSON
object on standard output, what stayed untranslated, the table rows of each page, every Content Security
Policy violation and every script error.

Usage: jovix_console_browser.py BASE_URL EMAIL PASSWORD PROFILE_DIR [PATH...]

The PATHs are further console pages to check.

Chromium is spoken to over --remote-debugging-pipe (file descriptors 3 and
4, NUL-separated JSON), so no port is opened for it. The browser is
`chromium` on PATH unless MIRVANE_BROWSER names another.
"""
import json
import os
import select
import subprocess
import sys
import time

LIMIT = 60  # seconds for any one wait

# Installed before any page script runs: records CSP violations.
WATCH = """
window.__jovixCsp = [];
document.addEventListener('securitypolicyviolation', function (e) {
  window.__jovixCsp.push(e.violatedDirective + ' ' + e.blockedURI);
});
"""

# Every text a reader sees that still holds Chinese: text nodes outside the
# parts the translation leaves alone, placeholders, labels and the title.
UNTRANSLATED = r"""
(function () {
  var han = /[\u3400-\u9fff]/, left = [];
  var skip = {SCRIPT: 1, STYLE: 1, CODE: 1, PRE: 1, TEXTAREA: 1};
  function skipped(el) {
    for (; el && el.nodeType === 1; el = el.parentNode)
      if (skip[el.tagName] || el.getAttribute('translate') === 'no') return true;
    return false;
  }
  var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (var n = w.nextNode(); n; n = w.nextNode()) {
    if (n.nodeType === 3) {
      var t = n.nodeValue.trim();
      if (han.test(t) && t !== '简体中文' && !skipped(n.parentNode)) left.push(t);
    } else if (!skipped(n)) {
      ['placeholder', 'aria-label'].forEach(function (a) {
        var v = n.getAttribute(a);
        if (v && han.test(v)) left.push(a + ': ' + v);
      });
    }
  }
  var head = document.title.split(' · ')[0];
  if (han.test(head)) left.push('title: ' + document.title);
  return left;
})()
"""


class Browser:
    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def on_fds_3_and_4():
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        exe = os.environ.get('MIRVANE_BROWSER') or 'chromium'
        argv = [exe, '--headless=new', '--remote-debugging-pipe', '--no-first-run',
                '--no-default-browser-check', '--disable-gpu', '--disable-dev-shm-usage',
                '--disable-background-networking', '--disable-extensions', '--lang=en-US',
                '--user-data-dir=' + profile, 'about:blank']
        if os.geteuid() == 0:
            argv.append('--no-sandbox')
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, pass_fds=(3, 4),
                                     preexec_fn=on_fds_3_and_4)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buf = b''
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send('Browser.close', session=False, wait=False)
        except OSError:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def _read_message(self, deadline):
        while b'\0' not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit('browser: no answer in time')
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise SystemExit('browser: pipe closed')
            self.buf += chunk
        raw, self.buf = self.buf.split(b'\0', 1)
        return json.loads(raw)

    def send(self, method, params=None, session=True, wait=True):
        self.next_id += 1
        msg = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            msg['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(msg).encode() + b'\0')
        if not wait:
            return None
        deadline = time.monotonic() + LIMIT
        while True:
            m = self._read_message(deadline)
            if m.get('id') == self.next_id:
                if 'error' in m:
                    raise SystemExit('browser: %s: %s' % (method, m['error']))
                return m.get('result', {})
            self.events.append(m)

    def drain(self):
        """Reads the events already sent without waiting for more."""
        while True:
            ready, _, _ = select.select([self.from_browser], [], [], 0)
            if not ready and b'\0' not in self.buf:
                return
            self.events.append(self._read_message(time.monotonic() + LIMIT))

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                           'awaitPromise': True})
        if 'exceptionDetails' in r:
            raise SystemExit('browser: %s: %s' % (expression, r['exceptionDetails']))
        return r['result'].get('value')

    def wait_for(self, expression, what):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            try:
                if self.evaluate(expression):
                    return
            except SystemExit:
                pass  # a navigation under way
            time.sleep(0.1)
        raise SystemExit('browser: timed out waiting for ' + what + ' at ' +
                         str(self.evaluate('location.href')))

    def open(self, url):
        self.send('Page.navigate', {'url': url})
        path = url.split('://', 1)[1].split('/', 1)[1].split('?')[0]
        self.wait_for("location.pathname === '/%s' && document.readyState === 'complete'" % path,
                      'page ' + url)


def main():
    base, email, password, profile = sys.argv[1:5]
    more = sys.argv[5:]
    b = Browser(profile)
    report = {'pages': {}, 'rows': {}, 'words': {}, 'csp': [], 'errors': []}
    try:
        target = b.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        b.session = b.send('Target.attachToTarget', {'targetId': target, 'flatten': True},
                           session=False)['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            b.send(domain + '.enable')
        b.send('Page.addScriptToEvaluateOnNewDocument', {'source': WATCH})

        # Sign in through the form.
        b.open(base + '/admin/login')
        report['pages']['/admin/login'] = b.evaluate(UNTRANSLATED)
        report['loginLanguage'] = b.evaluate('document.documentElement.lang')
        b.evaluate("document.querySelector('input[name=email]').value = %s;"
                   "document.querySelector('input[name=password]').value = %s;"
                   "document.querySelector('form[data-api] button[type=submit]').click()"
                   % (json.dumps(email), json.dumps(password)))
        b.wait_for("location.pathname === '/admin' && document.readyState === 'complete'",
                   'the overview after signing in')
        report['csp'] += b.evaluate('window.__jovixCsp')

        # An app through its dialog; the key shows once, then its page opens.
        b.open(base + '/admin/apps')
        b.evaluate("document.querySelector('[data-dialog=\"new-app\"]').click()")
        b.wait_for("document.getElementById('new-app').open", 'the new-app dialog')
        b.evaluate("var f = document.querySelector('#new-app form');"
                   "f.querySelector('input[name=name]').value = 'Browser shop';"
                   "f.querySelector('button[type=submit]').click()")
        b.wait_for("document.getElementById('secret-dialog').open", 'the one-time key')
        report['secretTitle'] = b.evaluate(
            "document.querySelector('#secret-dialog .secret-title').textContent")
        report['secretNote'] = b.evaluate(
            "document.querySelector('#secret-dialog .secret-note').textContent")
        report['keyShown'] = b.evaluate("document.getElementById('secret-value').value")
        report['csp'] += b.evaluate('window.__jovixCsp')
        b.evaluate("document.querySelector('#secret-dialog [data-close]').click()")
        b.wait_for("location.pathname.indexOf('/admin/apps/app_') === 0 &&"
                   " document.readyState === 'complete'", "the new app's page")
        app_path = b.evaluate('location.pathname')
        report['appPath'] = app_path
        report['appTitle'] = b.evaluate('document.title')
        report['storage'] = b.evaluate(
            "JSON.stringify(Object.assign({}, localStorage)) + JSON.stringify("
            "Object.assign({}, sessionStorage))")

        for path in ['/admin', '/admin/apps', app_path, '/admin/bots', '/admin/events',
                     '/admin/activity', '/admin/docs', '/admin/users'] + more + ['/admin/cluster']:
            b.open(base + path)
            report['pages'][path] = b.evaluate(UNTRANSLATED)
            report['rows'][path] = b.evaluate("document.querySelectorAll('tbody tr').length")
            # What the English page calls things: its heading, its table's
            # columns and the account popup's display while it is closed.
            report['words'][path] = b.evaluate(
                "JSON.stringify({h1: (document.querySelector('h1') || {}).textContent || '',"
                " th: Array.from(document.querySelectorAll('thead th')).map(function (t) {"
                " return t.textContent.trim(); }),"
                " popup: getComputedStyle(document.querySelector('.account-popup')).display})")
            report['csp'] += b.evaluate('window.__jovixCsp')

        # Back to Chinese with the settings' language button: the sources return.
        b.evaluate("document.querySelector('[data-language-choice=\"zh-CN\"]').click()")
        report['afterSwitch'] = b.evaluate(
            "[document.documentElement.lang, document.title,"
            " document.querySelector('.nav-link[href=\"/admin\"] span').textContent.trim()]")
        report['language'] = b.evaluate('JovixI18n.language')

        b.drain()
        for ev in b.events:
            if ev.get('method') == 'Runtime.exceptionThrown':
                report['errors'].append(ev['params']['exceptionDetails'].get('text', ''))
            elif ev.get('method') == 'Log.entryAdded' and ev['params']['entry']['level'] == 'error':
                report['errors'].append(ev['params']['entry'].get('text', ''))
    finally:
        b.close()
    print(json.dumps(report, ensure_ascii=False))


if __name__ == '__main__':
    main()
