// Stands in for the tray page in the settings end-to-end test: the test types
// one command per line into the field ("TAG OPERATION ARG..."), the page calls
// the tray service's operation through the bridge and reports its outcome by
// opening "<server>/e2e/TAG?<json>" through OpenPage, which the test's
// stand-in browser records. Calls are not awaited before the next command, so
// a poll can overtake a save that hangs.
import { call } from "/bridge.js";

const svc = (op, ...args) => call(`tray.Service.${op}`, ...args);

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err) };
  }
}

const report = (tag, data) =>
  svc("OpenPage", `e2e/${tag}?${encodeURIComponent(JSON.stringify(data))}`);

const field = document.getElementById("cmd");
field.addEventListener("keydown", (event) => {
  if (event.key !== "Enter") return;
  const [tag, op, ...args] = field.value.trim().split(/\s+/);
  field.value = "";
  settle(svc(op, ...args)).then((outcome) => report(tag, outcome));
});
field.focus();
report("ready", {});
