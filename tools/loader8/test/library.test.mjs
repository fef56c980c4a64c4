import { test } from "node:test";
import assert from "node:assert/strict";
import { startPlayer, runtime } from "./player.mjs";

function started(extra) {
  const p = startPlayer({ respond: runtime(extra) });
  p.enterFrame();
  return p;
}

test("nothing happens before the next frame; then the handshake comes first", () => {
  const p = startPlayer({ respond: runtime() });
  assert.equal(p.calls.length, 0);
  assert.equal(p.run("typeof kro"), "undefined");
  p.enterFrame();
  const first = p.calls[0];
  assert.deepEqual([first.async, first.formId, first.objectId, first.json], [false, 0, -1, ["kro.init"]]);
  assert.deepEqual(p.loads, [["/tmp/KRSab12", 0]]);
  // Every later call carries the learned form id.
  assert.ok(p.calls.slice(1).every((c) => c.formId === 3));
  assert.equal(p.sandbox._root.onEnterFrame, undefined);
});

test("the object tree: numbers in construction order, create commands with their ids", () => {
  const p = started();
  const creates = p.calls.slice(1).map((c) => [c.objectId, c.json[0]]);
  assert.deepEqual(creates.slice(0, 7), [
    [1, "kro.AppleScript.create"], [2, "kro.Application.create"], [3, "kro.Application.Kiosk.create"],
    [4, "kro.Application.Library.create"], [5, "kro.Application.Timer.create"],
    [6, "kro.Application.Screensaver.create"], [7, "kro.Audio.create"],
  ]);
  // Clipboard, Input, Menu and the UDP/TCP holders send nothing but exist.
  assert.ok(!creates.some(([, n]) => n === "kro.Clipboard.create"));
  assert.equal(p.run("typeof kro.Network.TCP.FileServer.startServer"), "function");
  assert.equal(creates.length, 39);
  assert.equal(p.run("kro.Application._id"), 1);
  // Members are hidden from enumeration.
  assert.equal(p.run("var n = 0; for (var k in kro.Zip) { if (k == 'zip') n++; } n"), 0);
});

test("calling rule", () => {
  const seen = [];
  const p = started((name, args) => { seen.push([name, ...args]); return name === "kro.Application.getSecureVar" ? "s3cret" : true; });
  const app = p.run("kro.Application._id");
  const cases = [
    ["kro.Application.getSecureVar('k')", ["kro.Application.getSecureVar", app, "k"], "s3cret"],
    ["kro.Application.title", ["kro.Application.get_title", app], true],
    ["kro.Application.title = 'T'", ["kro.Application.set_title", app, "T"], "T"],
    ["kro.Clipboard.copyString('x')", ["kro.Clipboard.copyString", "x"], undefined],
    ["kro.Forms.getFormByName('main').x", ["kro.Forms.get_x", "main"], true],
    ["kro.Forms.getFormByName('main').goToFrame(4)", ["kro.Forms.goToFrame", "main", 4], undefined],
    ["kro.Dialogs.BrowseFile.allowMultiple = true", ["kro.Dialogs.BrowseFile.allowMultiple", p.run("kro.Dialogs.BrowseFile._id"), true], true],
    ["kro.MacShell.output", ["kro.MacShell.output", p.run("kro.MacShell._id")], true],
    ["kro.FileSystem.copyFile('a')", ["kro.FileSystem.copyFile", p.run("kro.FileSystem._id"), "a", null], true],
  ];
  for (const [code, call, result] of cases) {
    seen.length = 0;
    assert.deepEqual(p.run(code), result, code);
    assert.deepEqual(seen, [call], code);
  }
  // An asynchronous twin sends the plain command with the flag and answers nothing.
  const before = p.calls.length;
  assert.equal(p.run("kro.Application.sayAsync('hi')"), undefined);
  assert.deepEqual([p.calls[before].async, p.calls[before].json], [true, ["kro.Application.say", app, "hi"]]);
  // Constructor kinds, with their arguments, and ImageAdv's own module.
  p.run("var ftp = new kro.FTP('h', 21); var img = kro.ImageAdv();");
  const made = p.calls.slice(-2).map((c) => c.json);
  assert.deepEqual(made, [["kro.FTP.create", "h", 21], ["kro.Image2.create"]]);
  assert.equal(p.run("ftp.login('u', 'p')"), undefined);
});

test("form objects are kept by name; a refused create keeps -1", () => {
  const p = started((name) => (name === "kro.HTTP.create" ? "" : undefined));
  assert.equal(p.run("kro.Forms.getFormByName('a') === kro.Forms.getFormByName('a')"), true);
  assert.equal(p.run("kro.Forms.getFormByName('a') === kro.Forms.getFormByName('b')"), false);
  const q = startPlayer({ respond: (n) => (n === "kro.init" ? { formId: 0, swfName: "x" } : undefined) });
  q.enterFrame();
  assert.equal(q.run("kro.Zip._id"), -1);
});

test("events reach handlers only after init, with type and data", () => {
  const p = started();
  assert.equal(p.callbacks.QelOnAsyncEvent, undefined);
  p.run("var got = []; kro.Application.onFormResize = function (e) { got.push(e); };");
  assert.equal(typeof p.run("kro.Application.onFormResize"), "function");
  const n = p.calls.length;
  p.run("kro.Application.init()");
  assert.deepEqual(p.calls[n].json, ["kro.Application.init", p.run("kro.Application._id")]);
  p.event("onFormResize", 2, { width: 5, height: 6 });
  p.event("onFormResize", 99, { width: 1 }); // no such object
  const got = p.run("got");
  assert.equal(got.length, 1);
  assert.equal(got[0].type, "onFormResize");
  assert.equal(got[0].width, 5);
  assert.equal(got[0].data.height, 6);
  // Dropped files come as an array.
  p.run("var drops; kro.Application.onDragDrop = function (e) { drops = e; };");
  p.event("onDragDrop", 2, ["/a", "/b"]);
  assert.deepEqual([p.run("drops.type"), p.run("drops.data[1]"), p.run("drops[0]")], ["onDragDrop", "/b", "/a"]);
});

test("texts cross the bridge once as UTF-8, both ways", () => {
  const p = started((name, args) => (name === "kro.FileSystem.loadFile" ? "h\u00e9 \ud83d\ude00 \"q\" \\/" : args[1]));
  const n = p.calls.length;
  p.run("kro.FileSystem.fileExists('/tmp/\u00e9')");
  assert.deepEqual(p.calls[n].json, ["kro.FileSystem.fileExists", p.run("kro.FileSystem._id"), "/tmp/\u00e9"]);
  assert.equal(p.run("kro.FileSystem.loadFile('x')"), "h\u00e9 \ud83d\ude00 \"q\" \\/");
});

test("without the bridge every command answers null", () => {
  const p = startPlayer({ available: false });
  p.enterFrame();
  assert.equal(p.run("kro.Application.getSecureVar('k')"), null);
  assert.deepEqual(p.loads, []);
});

test("clone copies deeply and refuses movie clips", () => {
  const p = started();
  assert.equal(p.run("var o = {a: [1, {b: 2}], d: new Date(5)}; var c = o.clone(); c.a[1].b = 3; o.a[1].b"), 2);
  assert.equal(p.run("c.d.getTime()"), 5);
  assert.equal(p.run("(new MovieClip()).clone()"), null);
  assert.equal(p.run("var m = 0; for (var k in {}) { m++; } m"), 0);
});
