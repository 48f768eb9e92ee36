// The pages of the stand-in WebView2 runtime's web views, run in Node: each document is a fresh
// script context whose `window` has what the program's injected scripts use (events,
// CustomEvent, crypto, chrome.webview), so that the bridge, the channel's invoke function and
// its relay run for real. The test drives it with one JSON object per line on stdin and reads
// what the pages post on stdout:
//   {"op": "script", "view": V, "text": T}       an initialisation script of view V
//   {"op": "document", "view": V, "url": U}       view V starts a new document at U: its
//                                                  initialisation scripts run in it, in order
//   {"op": "reply", "view": V, "text": T}         the program posted T to the document
//   {"op": "eval", "view": V, "id": N, "code": C}  runs C in the document (awaited when a promise)
// out: {"op": "post", "view": V, "text": T}      the document's chrome.webview.postMessage(T)
//      {"op": "result", "id": N, "value": X} or {"op": "result", "id": N, "error": E}
//      {"op": "error", "view": V, "error": E}     an initialisation script threw

"use strict";

const readline = require("readline");
const vm = require("vm");

const scripts = new Map(); // view -> [text]
const documents = new Map(); // view -> { context, webview }

const say = (object) => process.stdout.write(JSON.stringify(object) + "\n");

function newDocument(view, url) {
  const events = new EventTarget();
  const webview = new EventTarget();
  webview.postMessage = (text) => say({ op: "post", view, text: String(text) });
  const page = {
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
    CustomEvent,
    Event,
    crypto: globalThis.crypto,
    setTimeout,
    clearTimeout,
    console,
    location: { href: url },
    chrome: { webview },
  };
  page.window = page;
  page.top = page;
  page.self = page;
  const context = vm.createContext(page);
  documents.set(view, { context, webview });
  for (const text of scripts.get(view) || []) {
    try {
      vm.runInContext(text, context);
    } catch (error) {
      say({ op: "error", view, error: String((error && error.stack) || error) });
    }
  }
}

async function evaluate(view, id, code) {
  const document = documents.get(view);
  if (!document) {
    say({ op: "result", id, error: "no document in view " + view });
    return;
  }
  try {
    const value = await vm.runInContext(code, document.context);
    say({ op: "result", id, value: value === undefined ? null : value });
  } catch (error) {
    say({ op: "result", id, error: String((error && error.message) || error) });
  }
}

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const command = JSON.parse(line);
  const { view } = command;
  if (command.op === "script") {
    if (!scripts.has(view)) scripts.set(view, []);
    scripts.get(view).push(command.text);
  } else if (command.op === "document") {
    newDocument(view, command.url);
  } else if (command.op === "reply") {
    const document = documents.get(view);
    if (!document) return;
    const event = new Event("message");
    event.data = command.text;
    document.webview.dispatchEvent(event);
  } else if (command.op === "eval") {
    evaluate(view, command.id, command.code);
  }
});
