// The SWF container of the loader movie: header, tags, zlib compression.
import zlib from "node:zlib";

export function tag(code, payload) {
  const body = Buffer.from(payload);
  if (body.length < 0x3f) {
    const h = Buffer.alloc(2);
    h.writeUInt16LE((code << 6) | body.length);
    return Buffer.concat([h, body]);
  }
  const h = Buffer.alloc(6);
  h.writeUInt16LE((code << 6) | 0x3f);
  h.writeUInt32LE(body.length, 2);
  return Buffer.concat([h, body]);
}

// RECT of twips with 15-bit fields (enough for 0..16383).
function rect(xmax, ymax) {
  const bits = [0, 1, 1, 1, 1]; // nbits = 15
  for (const v of [0, xmax, 0, ymax])
    for (let i = 14; i >= 0; i--) bits.push((v >> i) & 1);
  while (bits.length % 8) bits.push(0);
  const out = Buffer.alloc(bits.length / 8);
  bits.forEach((b, i) => { if (b) out[i >> 3] |= 0x80 >> (i & 7); });
  return out;
}

export const TAG = { End: 0, ShowFrame: 1, DoAction: 12, SetBackgroundColor: 9, FileAttributes: 69, Metadata: 77 };

// frames: list of tag buffers per frame (each frame ends with ShowFrame).
export function movie({ version = 8, width = 550, height = 400, fps = 12, frames, compress = true, background = [255, 255, 255], fileAttributes = 0 }) {
  const head = Buffer.alloc(4);
  head.writeUInt16LE(Math.round(fps * 256));
  head.writeUInt16LE(frames.length, 2);
  const tags = [tag(TAG.FileAttributes, [fileAttributes, 0, 0, 0]), tag(TAG.SetBackgroundColor, background)];
  for (const f of frames) tags.push(...f, tag(TAG.ShowFrame, []));
  tags.push(tag(TAG.End, []));
  const body = Buffer.concat([rect(width * 20, height * 20), head, ...tags]);
  const header = Buffer.alloc(8);
  header.write(compress ? "CWS" : "FWS", 0, "latin1");
  header[3] = version;
  header.writeUInt32LE(body.length + 8, 4);
  return Buffer.concat([header, compress ? zlib.deflateSync(body, { level: 9 }) : body]);
}

// The uncompressed form of a movie (header with "FWS").
export function inflate(swf) {
  if (swf.toString("latin1", 0, 3) === "FWS") return swf;
  const body = zlib.inflateSync(swf.subarray(8));
  const header = Buffer.from(swf.subarray(0, 8));
  header.write("FWS", 0, "latin1");
  return Buffer.concat([header, body]);
}
