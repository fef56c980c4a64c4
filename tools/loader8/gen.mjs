// node gen.mjs OUT.swf: writes the loader movie.
import fs from "node:fs";
import { buildLoader } from "./build.mjs";

const out = process.argv[2];
if (!out) {
  console.error("usage: node gen.mjs OUT.swf");
  process.exit(2);
}
const swf = buildLoader();
fs.writeFileSync(out, swf);
console.log(`${out}: ${swf.length} bytes`);
