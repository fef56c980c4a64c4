// Builds the loader movie from the library sources.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compile } from "./compiler.mjs";
import { movie, tag, TAG } from "./swf.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCES = ["kinds.js", "library.js"].map((f) => path.join(here, f));

export function librarySource() {
  return SOURCES.map((f) => fs.readFileSync(f, "utf8")).join("\n");
}

export function buildLoader() {
  const library = compile(librarySource());
  const stop = Buffer.from([0x07, 0x00]); // stop(); End
  return movie({
    version: 8, width: 550, height: 400, fps: 12,
    frames: [[tag(TAG.DoAction, library)], [], [tag(TAG.DoAction, stop)]],
  });
}
