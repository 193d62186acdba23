// The stand-in page: on every load it exercises the bridge and the origin,
// then reports what it saw through test.Service.Report.
import { call } from "/bridge.js";

const channel = window.webkit.messageHandlers.framehold;

async function settle(promise) {
  try {
    return { ok: await promise };
  } catch (err) {
    return { error: err instanceof Error ? err.message : String(err), isError: err instanceof Error };
  }
}

async function fetchInfo(path) {
  try {
    const res = await fetch(path);
    return { status: res.status, type: res.headers.get("content-type"), size: (await res.arrayBuffer()).byteLength };
  } catch (err) {
    return { failed: String(err) };
  }
}

function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve("loaded");
    img.onerror = () => resolve("refused");
    img.src = src;
    setTimeout(() => resolve("timeout"), 5000);
  });
}

const results = {};
results.echo = await settle(call("test.Service.Echo", 1, "two", { three: 3 }, [4], null));
results.noArgs = await settle(call("test.Service.Echo"));
results.nothing = await settle(call("test.Service.Nothing"));
results.nullResult = await settle(call("test.Service.Null"));
results.fail = await settle(call("test.Service.Fail"));
results.failWrapped = await settle(call("test.Service.FailWrapped"));
results.throws = await settle(call("test.Service.Throw"));
results.unknownOperation = await settle(call("test.Service.Missing"));
results.unknownBinding = await settle(call("other.Service.Echo"));
results.noOperation = await settle(call("Echo"));
results.argsNotList = await settle(
  channel.postMessage(JSON.stringify({ name: "test.Service.Echo", args: 5 })).then(JSON.parse));
results.notJson = await settle(channel.postMessage("nonsense"));
results.thread = await settle(call("test.Service.Thread"));

const many = await Promise.all(
  Array.from({ length: 50 }, () => settle(call("test.Service.Gather", 50))));
results.gathered = many.filter((r) => r.ok && r.ok.together === 50).length;
results.gatherFailures = many.filter((r) => !r.ok).map((r) => r.error).slice(0, 3);

results.assets = {};
for (const path of ["/", "/index.html", "/page.js", "/style.css", "/fonts/test.woff2",
  "/img/dot.png", "/img/dot.svg", "/bridge.js", "/missing.txt", "/img/", "/img/../page.js",
  "/%2e%2e/page.js"]) {
  results.assets[path] = await fetchInfo(path);
}
results.href = location.href;
results.dark = matchMedia("(prefers-color-scheme: dark)").matches;
results.background = getComputedStyle(document.body).backgroundColor;

const { port } = (await call("test.Service.Config"));
const remote = `http://127.0.0.1:${port}`;
results.remoteFetch = await fetchInfo(`${remote}/fetch`);
results.remoteImage = await loadImage(`${remote}/image.png`);
results.otherHost = await fetchInfo("framehold://elsewhere/index.html");
results.otherScheme = await fetchInfo("data:text/plain,hello");
results.opened = window.open(`${remote}/open`) === null ? "refused" : "opened";

document.getElementById("status").textContent = "loaded";
await call("test.Service.Report", { kind: "loaded", results });

// Navigation away must be refused: the page stays and can still report.
location.href = `${remote}/navigate`;
setTimeout(() => call("test.Service.Report", { kind: "still-here", href: location.href }), 1500);
