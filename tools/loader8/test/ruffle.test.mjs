// The loader movie in an independent AVM1 engine (Ruffle, in headless
// Chromium): the page plays the runtime's part of the bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import { fileURLToPath } from "node:url";
import { compile } from "../compiler.mjs";
import { movie, tag, TAG } from "../swf.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "..");
const CHROMIUM = "/usr/bin/chromium";

// A movie as an old application would be: it uses kro from the loader.
const OLD_MOVIE = `
var report = flash.external.ExternalInterface;
report.call("report", "secure", kro.Application.getSecureVar("k\\u00e9"));
kro.Application.onFormResize = function (e) { report.call("report", "event", e.type, e.width, e.data.width); };
kro.Application.init();
report.call("report", "ready", kro.Forms.getFormByName("main").title);
`;

const PAGE = `<!doctype html><html><body><div id="c"></div>
<script>
window.log = [];
const b64 = (s) => btoa(String.fromCharCode(...new TextEncoder().encode(s)));
const unb64 = (t) => new TextDecoder().decode(Uint8Array.from(atob(t), (c) => c.charCodeAt(0)));
let next = 0;
// The runtime's side. Ruffle hands back what this returns as it is, so it
// returns the text a player would take out of the <string> reply.
window.QelOnCommand = (async, formId, objectId, text) => {
  const call = JSON.parse(unb64(text));
  window.log.push({ kind: "call", async, formId, objectId, call });
  if (call[0] === "kro.init") return b64('{ "formId": 4, "swfName": "old.swf" }');
  if (call[0].endsWith(".create")) return b64(String(next++));
  if (call[0] === "kro.Application.getSecureVar") return b64(JSON.stringify("v:" + call[2]));
  if (call[0] === "kro.Forms.get_title") return b64('"T\\\\/1"');
  return "";
};
window.report = (...args) => { window.log.push({ kind: "report", args }); };
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = { autoplay: "on", unmuteOverlay: "hidden", splashScreen: false,
  allowScriptAccess: true, logLevel: "warn", publicPath: "/ruffle/", preferredRenderer: "canvas" };
</script>
<script src="/ruffle/ruffle.js"></script>
<script>
const player = window.RufflePlayer.newest().createPlayer();
player.id = "player";
player.style.width = "550px"; player.style.height = "400px";
document.getElementById("c").appendChild(player);
player.load({ url: "/loader8.swf", allowScriptAccess: true });
</script></body></html>`;

function serve(files) {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(req.url.split("?")[0]);
    if (process.env.KRO_DEBUG) console.log("request", url);
    let file = files[url];
    if (!file && url.startsWith("/ruffle/")) file = path.join(root, "node_modules/@ruffle-rs/ruffle", url.slice(8));
    if (!file || (typeof file === "string" && !fs.existsSync(file))) { res.writeHead(404); return res.end(); }
    const type = url.endsWith(".wasm") ? "application/wasm" : url.endsWith(".js") ? "text/javascript"
      : url.endsWith(".swf") ? "application/x-shockwave-flash" : "text/html";
    res.writeHead(200, { "content-type": type });
    res.end(typeof file === "string" ? fs.readFileSync(file) : file);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const ready = fs.existsSync(CHROMIUM) && fs.existsSync(path.join(root, "node_modules/playwright-core"));

test("handshake, level-0 load, a command with its reply, and an event", { skip: !ready && "chromium or playwright-core missing", timeout: 240000 }, async () => {
  const { chromium } = await import("playwright-core");
  const old = movie({ version: 8, fps: 12, compress: false, frames: [[tag(TAG.DoAction, compile(OLD_MOVIE))]] });
  const server = await serve({
    "/": Buffer.from(PAGE), "/loader8.swf": path.join(root, "../../src/assets/loader8.swf"), "/old.swf": old,
  });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kro-ruffle-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run", "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required"],
  });
  try {
    const page = await context.newPage();
    if (process.env.KRO_DEBUG) page.on("console", (m) => console.log("console:", m.text()));
    await page.route((url) => !url.href.startsWith("http://127.0.0.1:"), (r) => r.abort());
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.log.some((e) => e.kind === "report" && e.args[0] === "ready"), null, { timeout: Number(process.env.KRO_WAIT || 120000) }).catch(async (e) => { console.log(JSON.stringify(await page.evaluate(() => window.log)).slice(-1500)); throw e; });
    const number = await page.evaluate(() => {
      const app = window.log.find((e) => e.kind === "call" && e.call[0] === "kro.Application.create");
      const b64 = (s) => btoa(s);
      document.getElementById("player").QelOnAsyncEvent("onFormResize", String(app.objectId), b64('{ "width": 7 }'));
      return app.objectId;
    });
    await page.waitForFunction(() => window.log.some((e) => e.kind === "report" && e.args[0] === "event"), null, { timeout: 30000 });
    const log = await page.evaluate(() => window.log);
    const calls = log.filter((e) => e.kind === "call");
    assert.deepEqual(calls[0], { kind: "call", async: false, formId: 0, objectId: -1, call: ["kro.init"] });
    assert.ok(calls.slice(1).every((c) => c.formId === 4), "later calls carry the form id");
    assert.equal(number, 2);
    const reports = log.filter((e) => e.kind === "report").map((e) => e.args);
    assert.deepEqual(reports, [["secure", "v:k\u00e9"], ["ready", "T/1"], ["event", "onFormResize", 7, 7]]);
    const init = calls.find((c) => c.call[0] === "kro.Application.init");
    assert.deepEqual(init.call, ["kro.Application.init", 1]);
  } finally {
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});
