#!/usr/bin/env python3
"""Opens card pages in a headless Chromium and evaluates expressions in
them, for the card page tests.

Reads one JSON object on standard input:
  {"profile": DIR, "pages": [{"url": URL, "steps": [EXPRESSION, ...]}, ...]}
and prints {"results": [[VALUE, ...], ...], "errors": [TEXT, ...]}: the
value of every expression (promises are awaited) and every script error or
console error seen. Before any page script runs, `window.ipc.postMessage`
records what the page posts in `window.__posted`.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jovix_console_browser import Browser  # noqa: E402

RECORDER = """
window.__posted = [];
window.ipc = {postMessage: function (s) { window.__posted.push(s); }};
"""


def main():
    job = json.load(sys.stdin)
    b = Browser(job['profile'])
    report = {'results': [], 'errors': []}
    try:
        target = b.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        b.session = b.send('Target.attachToTarget', {'targetId': target, 'flatten': True},
                           session=False)['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            b.send(domain + '.enable')
        b.send('Page.addScriptToEvaluateOnNewDocument', {'source': RECORDER})
        for page in job['pages']:
            b.send('Page.navigate', {'url': page['url']})
            b.wait_for('location.href === %s && document.readyState === "complete"'
                       % json.dumps(page['url']), 'page ' + page['url'])
            report['results'].append([b.evaluate(step) for step in page['steps']])
        b.drain()
        for ev in b.events:
            if ev.get('method') == 'Runtime.exceptionThrown':
                d = ev['params']['exceptionDetails']
                report['errors'].append(d.get('exception', {}).get('description', d.get('text', '')))
            elif ev.get('method') == 'Log.entryAdded' and ev['params']['entry']['level'] == 'error':
                report['errors'].append(ev['params']['entry'].get('text', ''))
    finally:
        b.close()
    print(json.dumps(report, ensure_ascii=False))


if __name__ == '__main__':
    main()
