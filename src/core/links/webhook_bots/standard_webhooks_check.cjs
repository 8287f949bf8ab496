// The reference Standard Webhooks library (npm `standardwebhooks`) judging
// the webhook calls of a test: argv[2] is the folder whose node_modules holds
// it, argv[3] a JSON file {"verify": [{secret, raw, headers, body}],
// "sign": [{secret, raw, id, timestamp, payload}]}. Prints
// {"verified": [null or the library's error], "signatures": [...]}.
const fs = require("fs");
const path = require("path");

const { Webhook } = require(path.join(process.argv[2], "node_modules", "standardwebhooks"));
const plan = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));

const hook = (c) => (c.raw ? new Webhook(Buffer.from(c.secret, "utf8"), { format: "raw" }) : new Webhook(c.secret));

const verified = plan.verify.map((c) => {
  try {
    hook(c).verify(c.body, c.headers);
    return null;
  } catch (e) {
    return String(e.message || e);
  }
});
const signatures = plan.sign.map((c) => hook(c).sign(c.id, new Date(Number(c.timestamp) * 1000), c.payload));
process.stdout.write(JSON.stringify({ verified, signatures }));
