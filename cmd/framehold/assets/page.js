import { call } from "/bridge.js";

const SERVICE = "tray.Service.";
const DASH = "–";
const RECORD_HINT = "Press the combination you want.";
// "Super" (formerly "OS") is the key that "cmd" stands for on Linux.
const COMMAND_KEYS = new Set(["Meta", "Super", "OS"]);
const MODIFIER_KEYS = new Set([...COMMAND_KEYS, "Control", "Alt", "Shift"]);

const el = (id) => document.getElementById(id);
const dot = el("status-dot");
const counters = [["stat-captured", "captured"], ["stat-uploaded", "uploaded"], ["stat-pending", "pending"]];
const lastCapture = el("last-capture");
const syncError = el("sync-error");
const shortcut = el("shortcut");
const shortcutHint = el("shortcut-hint");
const shortcutError = el("shortcut-error");
const desktopShortcut = el("btn-desktop-shortcut");
const usageTier = el("usage-tier");
const usageText = el("usage-text");
const usageBar = el("usage-bar");
const setupHeading = document.querySelector("#setup-card .heading");
const apiKey = el("api-key");
const setupError = el("setup-error");
const HINT = shortcutHint.textContent;
const blocks = document.querySelector("main");
const FIT_LEVELS = 5;

let configured = false;
let recording = false;
// What the desktop says about the shortcut on Wayland ("shortcut_hint"):
// shown instead of the usual hint while nothing is being recorded.
let desktopHint = "";
// WebKitGTK reports a held Super key in none of the event's modifier flags,
// so the field follows its presses itself.
let commandHeld = false;

const op = (name, ...args) => call(SERVICE + name, ...args);

// A rejection shows as "Error: " and its message (the JSON text of the
// service's error object) unchanged.
function failureText(err) {
  return "Error: " + (err instanceof Error ? err.message : String(err));
}

// The lightest of the fitting levels (see the style sheet) at which the
// blocks fit between header and footer.
function fit() {
  const classes = document.body.classList;
  for (let level = 0; level <= FIT_LEVELS; level++) {
    for (let i = 1; i <= FIT_LEVELS; i++) classes.toggle("fit-" + i, i <= level);
    if (blocks.scrollHeight <= blocks.clientHeight) return;
  }
}

// Shows text in a line that is hidden while it has none. Lines cut short by
// the layout keep their whole text as the tooltip.
function showLine(line, text) {
  if (text) {
    line.textContent = text;
    line.title = text;
    line.hidden = false;
  } else {
    line.textContent = "";
    line.removeAttribute("title");
    line.hidden = true;
  }
  fit();
}

function fmtBytes(n) {
  if (typeof n !== "number" || Number.isNaN(n)) return "?";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let unit = 0;
  while (n >= 1024 && unit < units.length - 1) {
    n /= 1024;
    unit++;
  }
  return n.toFixed(unit === 0 ? 0 : 1) + " " + units[unit];
}

// Polls are not queued: a slow answer may arrive after a later one, and
// whichever arrives last is what the page shows.
async function refreshState() {
  let s;
  try {
    s = await op("GetState");
  } catch {
    return;
  }
  if (s === null || typeof s !== "object") return;

  configured = s.configured === true;
  for (const [id, key] of counters) el(id).textContent = configured ? String(s[key] ?? 0) : DASH;
  const troubled = Boolean(s.last_error) || Boolean(s.shortcut_error);
  dot.className = "dot " + (!configured ? "off" : troubled ? "err" : "");
  showLine(lastCapture, s.last_game ? "Last filed under " + s.last_game : "");
  showLine(syncError, s.last_error || "");
  // While a combination is being pressed the field belongs to the user.
  if (!recording) shortcut.value = s.shortcut ?? "";
  showLine(shortcutError, s.shortcut_error || "");
  desktopHint = typeof s.shortcut_hint === "string" ? s.shortcut_hint : "";
  if (!recording) shortcutHint.textContent = desktopHint || HINT;
  // Where the desktop binds nothing for Wayland windows, its own keyboard
  // settings can hold the command trigger (GNOME).
  const desk = s.desktop_shortcut;
  desktopShortcut.hidden = desk !== "offered" && desk !== "added";
  desktopShortcut.textContent =
    desk === "added" ? "Remove from GNOME's keyboard shortcuts" : "Add to GNOME's keyboard shortcuts";
  desktopShortcut.dataset.op = desk === "added" ? "RemoveDesktopShortcut" : "AddDesktopShortcut";
  fit();
  setupHeading.textContent = configured ? "API key (configured)" : "API key";
  apiKey.placeholder = configured ? "••••••••  (paste a new key to replace)" : "Paste API key from the web UI";
}

async function refreshUsage() {
  if (!configured) {
    usageTier.textContent = DASH;
    usageText.textContent = "enter your API key below";
    usageBar.style.width = "0%";
    return;
  }
  let u;
  try {
    u = await op("GetUsage");
  } catch {
    usageText.textContent = "couldn't load usage";
    return;
  }
  u ??= {};
  const ratio = u.limit > 0 ? (u.used / u.limit) * 100 : 0;
  const percent = Number.isFinite(ratio) ? Math.min(Math.max(ratio, 0), 100) : 0;
  usageTier.textContent = u.tier ?? "";
  usageText.textContent = fmtBytes(u.used) + " / " + fmtBytes(u.limit);
  usageBar.style.width = percent.toFixed(1) + "%";
  usageBar.className = percent >= 95 ? "full" : percent >= 80 ? "warn" : "";
}

// The shortcut field records the next combination pressed in it.
shortcut.addEventListener("focus", () => {
  recording = true;
  shortcut.value = "";
  shortcutHint.textContent = RECORD_HINT;
  fit();
});
shortcut.addEventListener("blur", () => {
  recording = false;
  commandHeld = false;
  shortcutHint.textContent = desktopHint || HINT;
  fit();
  refreshState();
});
// Hiding the window ends recording: otherwise the field keeps the focus, and
// the next showing gives it back, empty and recording, so that the first key
// pressed there (a Tab) would become the shortcut.
function endRecording() {
  if (document.activeElement === shortcut) shortcut.blur();
}
window.addEventListener("blur", endRecording);
document.addEventListener("visibilitychange", () => {
  if (document.hidden) endRecording();
});
shortcut.addEventListener("keyup", (event) => {
  if (COMMAND_KEYS.has(event.key)) commandHeld = false;
});
shortcut.addEventListener("keydown", async (event) => {
  event.preventDefault();
  if (COMMAND_KEYS.has(event.key)) commandHeld = true;
  // In the order the combination's text lists them.
  const held = [
    [event.ctrlKey, "ctrl"],
    [event.altKey, "alt"],
    [event.shiftKey, "shift"],
    [event.metaKey || commandHeld, "cmd"],
  ];
  const names = held.filter(([down]) => down).map(([, name]) => name);
  if (MODIFIER_KEYS.has(event.key)) {
    shortcut.value = names.join("+") + "+";
    return;
  }
  const combo = [...names, event.key.toLowerCase()].join("+");
  shortcut.value = combo;
  showLine(shortcutError, "");
  try {
    await op("SetShortcut", combo);
  } catch (err) {
    showLine(shortcutError, failureText(err));
    return;
  }
  shortcut.blur();
});

el("btn-save-key").addEventListener("click", async () => {
  const key = apiKey.value.trim();
  showLine(setupError, "");
  if (!key) return;
  try {
    await op("SaveAPIKey", key);
  } catch (err) {
    showLine(setupError, failureText(err));
    return;
  }
  apiKey.value = "";
  await refreshState();
  await refreshUsage();
});

el("btn-capture").addEventListener("click", async () => {
  try {
    await op("CaptureNow");
  } catch (err) {
    showLine(shortcutError, failureText(err));
  }
});

desktopShortcut.addEventListener("click", async () => {
  showLine(shortcutError, "");
  try {
    await op(desktopShortcut.dataset.op);
  } catch (err) {
    showLine(shortcutError, failureText(err));
    return;
  }
  await refreshState();
});

const ignore = () => {};
el("btn-gallery").addEventListener("click", () => op("OpenPage", "/gallery").catch(ignore));
el("btn-plan").addEventListener("click", () => op("OpenPage", "/billing").catch(ignore));
el("btn-quit").addEventListener("click", () => op("Quit").catch(ignore));

// Fonts that arrive late change the text's measure.
document.fonts.addEventListener("loadingdone", fit);
window.addEventListener("resize", fit);
fit();

(async () => {
  await refreshState();
  await refreshUsage();
})();
setInterval(refreshState, 2000);
setInterval(refreshUsage, 30000);
