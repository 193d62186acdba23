// The page's side of the bridge, served by the shell at /bridge.js:
//
//   import { call } from "/bridge.js";
//   const state = await call("tray.Service.GetState");
//
// call(name, ...args) sends the bound name with its operation and the
// arguments by position, and returns a Promise of the operation's JSON
// result. A failed call rejects with an Error whose message is the JSON text
// {"message": ..., "cause": ..., "kind": "RuntimeError"}.
export async function call(name, ...args) {
  const channel = window.webkit?.messageHandlers?.framehold;
  if (!channel) {
    throw new Error(JSON.stringify({
      message: "bridge: not inside the Framehold window",
      cause: {},
      kind: "RuntimeError",
    }));
  }
  let reply;
  try {
    reply = await channel.postMessage(JSON.stringify({ name: String(name), args }));
  } catch (err) {
    throw new Error(err instanceof Error ? err.message : String(err));
  }
  return JSON.parse(reply);
}

export default { call };
