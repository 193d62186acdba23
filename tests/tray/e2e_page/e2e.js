// Stands in for the tray page in the end-to-end test: it calls the tray
// service through the bridge exactly as the page does and tells the test what
// it got by opening "<server>/e2e/<stage>?<json>" through OpenPage, which the
// test's stand-in browser records. The test answers with key presses, which
// show here as growing counters.
import { call } from "/bridge.js";

const svc = (op, ...args) => call(`tray.Service.${op}`, ...args);

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
}

const report = (stage, data) =>
  svc("OpenPage", `e2e/${stage}?${encodeURIComponent(JSON.stringify(data))}`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(test) {
  for (;;) {
    const state = await svc("GetState");
    if (test(state)) return state;
    await sleep(200);
  }
}

const before = await svc("GetState");
const noArgument = await settle(svc("SaveAPIKey"));
const saved = await settle(svc("SaveAPIKey", "  e2e-key\t"));
const shortcut = await settle(svc("SetShortcut", "Shift+Ctrl+F"));
const after = await svc("GetState");
await report("configured", { before, noArgument, saved, shortcut, after });

// The test presses the shortcut in another window.
const captured = await until((s) => s.captured >= 1 && s.pending === 0);
const usage = await settle(svc("GetUsage"));
await report("captured", { state: captured, usage });

// The test runs `framehold --capture` (the second capture); then another
// program takes ctrl+alt+h, and the test presses our shortcut again.
await until((s) => s.captured >= 3);
const refused = await settle(svc("SetShortcut", "ctrl+alt+h"));
const rolledBack = await svc("GetState");
await report("refused", { refused, state: rolledBack });

document.getElementById("status").textContent = "done";
await svc("Quit");
