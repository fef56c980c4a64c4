// Reads the committed loader movie with a reader of its own and checks what a
// player relies on: header fields, tag order, and well-formed action records.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { buildLoader } from "../build.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const ASSET = path.join(here, "../../../src/assets/loader8.swf");

function readMovie(file) {
  const raw = fs.readFileSync(file);
  assert.equal(raw.toString("latin1", 0, 3), "CWS");
  const body = zlib.inflateSync(raw.subarray(8));
  assert.equal(body.length + 8, raw.readUInt32LE(4), "stored length");
  return { version: raw[3], body };
}

function readBits(buf, bitPos, n) {
  let v = 0;
  for (let i = 0; i < n; i++, bitPos++) v = (v << 1) | ((buf[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
  return v;
}

function walkActions(code, problems, where) {
  const starts = new Set();
  const jumps = [];
  let i = 0;
  while (i < code.length) {
    starts.add(i);
    const op = code[i];
    if (op === 0) { i++; continue; }
    if (op < 0x80) { i++; continue; }
    if (i + 3 > code.length) { problems.push(`${where}: record header cut at ${i}`); return; }
    const len = code.readUInt16LE(i + 1);
    const next = i + 3 + len;
    if (next > code.length) { problems.push(`${where}: record at ${i} runs past its code`); return; }
    if (op === 0x99 || op === 0x9d) {
      if (len !== 2) problems.push(`${where}: jump record of length ${len}`);
      jumps.push([i, next + code.readInt16LE(i + 3)]);
    }
    if (op === 0x88) problems.push(`${where}: unexpected constant pool`);
    if (op === 0x96) {
      for (let p = i + 3; p < next;) {
        const type = code[p++];
        if (type === 0) { const z = code.indexOf(0, p); if (z < 0 || z >= next) { problems.push(`${where}: string runs past push`); break; } p = z + 1; }
        else if (type === 1 || type === 7) p += 4;
        else if (type === 6) p += 8;
        else if (type === 4 || type === 5 || type === 8) p += 1;
        else if (type === 9) p += 2;
        else if (type !== 2 && type !== 3) { problems.push(`${where}: push type ${type}`); break; }
        if (type === 8 || type === 9) problems.push(`${where}: constant index without a pool`);
      }
    }
    if (op === 0x9b) {
      const body = code.readUInt16LE(next - 2);
      if (next + body > code.length) { problems.push(`${where}: function body past its code`); return; }
      walkActions(code.subarray(next, next + body), problems, `${where}/fn@${i}`);
      i = next + body;
      continue;
    }
    i = next;
  }
  starts.add(code.length);
  for (const [at, target] of jumps)
    if (!starts.has(target)) problems.push(`${where}: jump at ${at} lands inside an action (${target})`);
}

test("header, tags and actions of the loader movie", () => {
  const { version, body } = readMovie(ASSET);
  assert.equal(version, 8);
  const nbits = readBits(body, 0, 5);
  const f = [0, 1, 2, 3].map((k) => readBits(body, 5 + k * nbits, nbits));
  assert.deepEqual(f, [0, 11000, 0, 8000]);
  let pos = Math.ceil((5 + 4 * nbits) / 8);
  assert.equal(body.readUInt16LE(pos), 12 << 8, "12 frames per second");
  assert.equal(body.readUInt16LE(pos + 2), 3, "frame count");
  pos += 4;
  const tags = [];
  const problems = [];
  while (pos < body.length) {
    const h = body.readUInt16LE(pos);
    let len = h & 0x3f;
    pos += 2;
    if (len === 0x3f) { len = body.readUInt32LE(pos); pos += 4; }
    const code = h >> 6;
    const payload = body.subarray(pos, pos + len);
    assert.equal(payload.length, len, `tag ${code} runs past the file`);
    tags.push(code);
    if (code === 9) assert.deepEqual([...payload], [255, 255, 255]);
    if (code === 69) assert.equal(payload.readUInt32LE(0), 0, "no AS3, no network");
    if (code === 12) walkActions(payload, problems, `DoAction#${tags.length}`);
    pos += len;
  }
  assert.deepEqual(tags, [69, 9, 12, 1, 1, 12, 1, 0]);
  assert.deepEqual(problems, []);
});

test("the committed movie is the one the sources build", () => {
  const committed = readMovie(ASSET).body;
  const fresh = zlib.inflateSync(buildLoader().subarray(8));
  assert.ok(committed.equals(fresh), "src/assets/loader8.swf is stale: run node tools/loader8/gen.mjs src/assets/loader8.swf");
});
