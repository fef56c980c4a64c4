// Runs Node's test runner on the loader movie's tests when what they need is
// there: the npm packages of tools/loader8 (installed by scripts/deps) and
// any program they drive. Otherwise it says what is missing and exits 77,
// which CTest reports as a skip.
//   node needs.mjs <tools dir> <package|/path>... -- <test file>...
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const [dir, ...rest] = process.argv.slice(2);
const split = rest.indexOf("--");
if (!dir || split < 0) {
  console.error("usage: node needs.mjs <tools dir> <package|/path>... -- <test file>...");
  process.exit(2);
}
const needs = rest.slice(0, split);
const tests = rest.slice(split + 1);
const missing = needs.filter((n) =>
  !fs.existsSync(n.startsWith("/") ? n : path.join(dir, "node_modules", n, "package.json")));
if (missing.length) {
  console.log(`skipped: missing ${missing.join(", ")}; run scripts/deps (or npm ci in ${dir}) to install the ` +
              "loader movie's Node packages");
  process.exit(77);
}
const run = spawnSync(process.execPath, ["--test", ...tests], { cwd: dir, stdio: "inherit" });
process.exit(run.status ?? 1);
