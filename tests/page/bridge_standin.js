// Scripted stand-in for the shell's /bridge.js. The harness prepends
//   const SCRIPT = {"GetState": {"resolve": {...}}, "Quit": {"reject": "..."}};
// and then steers every call from the test through window.__fake.
//
// Each call is recorded. An operation with a rule answers at once (resolve
// with a copy of the value, or reject with an Error whose message is the
// given text, as the shell does); without a rule the call stays pending
// until the test answers it by its number. The page's timers run on a fake
// clock that only the test advances, so polling is deterministic.

const calls = [];
const pending = new Map();
const rules = structuredClone(SCRIPT);
const realSetTimeout = window.setTimeout.bind(window);

function settle(entry, rule) {
  if ("reject" in rule) entry.reject(new Error(rule.reject));
  else entry.resolve(structuredClone(rule.resolve));
}

export function call(name, ...args) {
  if (typeof name !== "string" || !name.startsWith("tray.Service.")) {
    return Promise.reject(new Error(JSON.stringify({ message: "unknown: " + name, cause: {}, kind: "RuntimeError" })));
  }
  const op = name.slice("tray.Service.".length);
  const id = calls.length;
  calls.push({ id, op, args, answered: false });
  return new Promise((resolve, reject) => {
    const entry = { resolve, reject };
    const rule = rules[op];
    if (rule) {
      calls[id].answered = true;
      settle(entry, rule);
    } else {
      pending.set(id, entry);
    }
  });
}

// The fake clock: setInterval and setTimeout run only when the test advances
// the time. Timers fire in time order; an interval that falls due several
// times in one advance fires each time.
const timers = new Map();
let now = 0;
let nextTimer = 1;
window.setInterval = (fn, ms) => {
  const id = nextTimer++;
  timers.set(id, { fn, period: Math.max(ms, 1), due: now + Math.max(ms, 1), repeat: true });
  return id;
};
window.setTimeout = (fn, ms = 0) => {
  const id = nextTimer++;
  timers.set(id, { fn, period: ms, due: now + ms, repeat: false });
  return id;
};
window.clearInterval = window.clearTimeout = (id) => timers.delete(id);

window.__fake = {
  calls,
  loaded: false,
  // Operation names of the calls made so far, in order.
  ops: () => calls.map((c) => c.op),
  pendingIds: (op) => [...pending.keys()].filter((id) => calls[id].op === op),
  setRule(op, rule) {
    if (rule === null) delete rules[op];
    else rules[op] = rule;
  },
  answer(id, rule) {
    const entry = pending.get(id);
    if (!entry) throw new Error("call " + id + " is not pending");
    pending.delete(id);
    calls[id].answered = true;
    settle(entry, rule);
  },
  intervals: () => [...timers.values()].filter((t) => t.repeat).map((t) => t.period),
  advance(ms) {
    const end = now + ms;
    for (;;) {
      let nextId = null;
      for (const [id, t] of timers) {
        if (t.due <= end && (nextId === null || t.due < timers.get(nextId).due)) nextId = id;
      }
      if (nextId === null) break;
      const t = timers.get(nextId);
      now = t.due;
      if (t.repeat) t.due += t.period;
      else timers.delete(nextId);
      t.fn();
    }
    now = end;
  },
  // Resolves after the page's pending reactions have run.
  flush: () => new Promise((resolve) => realSetTimeout(resolve, 0)),
};

document.addEventListener("DOMContentLoaded", () => {
  window.__fake.loaded = true;
});
