// Drives `mirvane mcp` with the official MCP SDK client and prints what it
// saw as one JSON object. The SDK itself checks every reply against its
// schemas (initialize, tools/list, tools/call), so a reply that breaks the
// protocol shows as an error here.
//
//   node mcp_sdk_client.cjs <agents-dir> <plan.json>
//
// plan: {"command": "...", "args": [...], "env": {...},
//        "calls": [{"name": "...", "arguments": {...}}],
//        "slow": {"name": "...", "arguments": {...}} (optional)}
'use strict';
const { createRequire } = require('module');
const fs = require('fs');
const path = require('path');

const [agentsDir, planFile] = process.argv.slice(2);
const sdk = createRequire(path.join(agentsDir, 'package.json'));
const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');

async function main() {
  const plan = JSON.parse(fs.readFileSync(planFile, 'utf8'));
  const transport = new StdioClientTransport({
    command: plan.command,
    args: plan.args,
    env: plan.env,
    stderr: 'pipe',
  });
  let stderr = '';
  transport.stderr.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'mirvane-test', version: '1.0.0' });
  await client.connect(transport);
  const out = {
    server: client.getServerVersion(),
    instructions: client.getInstructions(),
    tools: [],
    calls: [],
  };
  const listed = await client.listTools();
  out.tools = listed.tools.map((t) => t.name);
  out.definitions = listed.tools;
  for (const c of plan.calls || []) {
    const r = await client.callTool({ name: c.name, arguments: c.arguments });
    out.calls.push({ name: c.name, isError: r.isError === true, content: r.content });
  }
  if (plan.slow) {
    // A call that waits: a ping is answered meanwhile, and cancelling the
    // call ends it without a reply (the SDK rejects it on its own side).
    const ac = new AbortController();
    const pending = client.callTool({ name: plan.slow.name, arguments: plan.slow.arguments },
                                    undefined, { signal: ac.signal, timeout: 600000 });
    await new Promise((r) => setTimeout(r, 500));
    const t0 = Date.now();
    await client.ping();
    out.ping_ms = Date.now() - t0;
    ac.abort('test cancels');
    out.cancelled = await pending.then(() => 'replied', (e) => 'rejected: ' + e);
    // The server goes on serving.
    await client.ping();
    const after = await client.callTool({ name: 'list_workspaces', arguments: {} });
    out.after_cancel = after.content;
  }
  await client.close();
  out.stderr = stderr;
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ failure: String(e && e.stack || e) }));
  process.exit(1);
});
