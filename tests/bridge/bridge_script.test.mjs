// Runs the bridge script in a fresh V8 context with a fake window, invoke function and Event.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const script = readFileSync(process.env.TANDEMO_BRIDGE_SCRIPT, "utf8");

// A page whose host answers each command with `answers[command]`: a value resolves, an
// { reject } object rejects.
function page(answers = {}) {
  const calls = [];
  const events = [];
  const window = {
    dispatchEvent(event) {
      events.push(event);
      return true;
    },
    __tandemoInvoke(...args) {
      assert.equal(args.length, 2, "exactly the command name and the argument object");
      // Copy into this realm so deepEqual compares plain values.
      calls.push([args[0], args[1] === undefined ? undefined : { ...args[1] }]);
      const answer = answers[args[0]];
      if (answer && Object.hasOwn(answer, "reject")) return Promise.reject(answer.reject);
      return Promise.resolve(answer === undefined ? null : answer);
    },
  };
  class Event {
    constructor(type, init) {
      this.type = type;
      this.init = init;
    }
  }
  const context = vm.createContext({ window, Event });
  const run = () => vm.runInContext(script, context);
  run();
  return { window, calls, events, run, helper: window.tandemoHelper };
}

test("the script starts and ends with a line break", () => {
  assert.ok(script.startsWith("\n"));
  assert.ok(script.endsWith("\n"));
});

test("installs the bridge once and announces it once", () => {
  const p = page();
  assert.equal(p.helper.version, process.env.TANDEMO_VERSION);
  assert.equal(p.events.length, 1);
  assert.equal(p.events[0].type, "tandemohelperready");
  assert.equal(p.events[0].init, undefined, "a plain event, no detail");

  const handler = () => {};
  p.helper.onStop(handler);
  const firstStop = p.window.__tandemoStop;
  p.run();
  assert.equal(p.window.tandemoHelper, p.helper);
  assert.equal(p.window.__tandemoStop, firstStop);
  assert.equal(p.events.length, 1);
});

test("members call their commands with the documented argument objects", async () => {
  const p = page({ ask_permission: true, get_close_to_tray: true });
  const h = p.helper;
  assert.equal(await h.askPermission("Ada"), true);
  assert.equal(h.sessionStarted(42), undefined);
  assert.equal(h.sessionEnded(), undefined);
  h.sharingStarted(undefined);
  h.sharingEnded();
  h.input({ t: "move" });
  await h.googleSignIn();
  assert.equal(await h.getCloseToTray(), true);
  assert.equal(await h.setCloseToTray("yes"), true);
  await h.setCloseToTray(0);
  assert.equal(await h.notify("Title", null), true);
  assert.deepEqual(p.calls, [
    ["ask_permission", { name: "Ada" }],
    ["session_started", { name: "42" }],
    ["session_ended", undefined],
    ["sharing_started", { name: "undefined" }],
    ["sharing_ended", undefined],
    ["send_input", { message: "[object Object]" }],
    ["google_sign_in", undefined],
    ["get_close_to_tray", undefined],
    ["set_close_to_tray", { on: true }],
    ["set_close_to_tray", { on: false }],
    ["show_notification", { title: "Title", body: "null" }],
  ]);
  for (const [, args] of p.calls) {
    assert.ok(args === undefined || Object.keys(args).length > 0);
  }
});

test("rejections map to false, except googleSignIn which passes them on", async () => {
  const refused = { reject: "Command ask_permission not allowed by ACL" };
  const p = page({
    ask_permission: refused,
    get_close_to_tray: { reject: "x" },
    set_close_to_tray: { reject: "not allowed" },
    show_notification: { reject: "not allowed" },
    google_sign_in: { reject: "not allowed" },
    session_started: { reject: "x" },
    send_input: { reject: "x" },
  });
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    assert.equal(await p.helper.askPermission("Ada"), false);
    assert.equal(await p.helper.getCloseToTray(), false);
    assert.equal(await p.helper.setCloseToTray(true), false);
    assert.equal(await p.helper.notify("a", "b"), false);
    await assert.rejects(p.helper.googleSignIn(), (e) => e === "not allowed");
    p.helper.sessionStarted("Ada");
    p.helper.input("{}");
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.deepEqual(unhandled, [], "fire-and-forget failures stay quiet");
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});

test("input goes through the host's sender when there is one, and returns nothing", () => {
  const p = page();
  const sent = [];
  p.window.__tandemoSend = (...args) => {
    sent.push([args.length, args[0], { ...args[1] }]);
  };
  assert.equal(p.helper.input({ t: "move" }), undefined);
  assert.equal(p.helper.input('{"t":"release"}'), undefined);
  assert.deepEqual(sent, [
    [2, "send_input", { message: "[object Object]" }],
    [2, "send_input", { message: '{"t":"release"}' }],
  ]);
  assert.deepEqual(p.calls, [], "nothing waits for an answer");

  p.window.__tandemoSend = () => {
    throw new Error("gone");
  };
  assert.equal(p.helper.input("{}"), undefined, "a failing sender stays quiet");
});

test("the invoke function is looked up at call time", async () => {
  const p = page();
  const late = [];
  p.window.__tandemoInvoke = (...args) => {
    late.push([args[0], { ...args[1] }]);
    return Promise.resolve(true);
  };
  assert.equal(await p.helper.askPermission("Ada"), true);
  assert.deepEqual(late, [["ask_permission", { name: "Ada" }]]);

  delete p.window.__tandemoInvoke;
  assert.equal(await p.helper.askPermission("Ada"), false);
  assert.equal(p.helper.sessionEnded(), undefined);
});

test("onStop keeps a set, removers report, and a throwing handler does not stop the rest", () => {
  const p = page();
  const order = [];
  const first = () => order.push("first");
  const thrower = () => {
    order.push("thrower");
    throw new Error("page bug");
  };
  const last = () => order.push("last");
  const removeFirst = p.helper.onStop(first);
  const removeFirstAgain = p.helper.onStop(first);
  p.helper.onStop(thrower);
  p.helper.onStop(last);

  assert.equal(p.window.__tandemoStop(), undefined);
  assert.deepEqual(order, ["first", "thrower", "last"]);

  assert.equal(removeFirstAgain(), true);
  assert.equal(removeFirst(), false);
  order.length = 0;
  p.window.__tandemoStop();
  assert.deepEqual(order, ["thrower", "last"]);
});

test("a fresh document starts with no stop handlers", () => {
  const a = page();
  let called = false;
  a.helper.onStop(() => (called = true));
  const b = page();
  b.window.__tandemoStop();
  assert.equal(called, false);
});
