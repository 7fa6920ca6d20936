// Prints every user table of an Access file as the npm package mdb-reader
// reads it, one cell per line, in forms a test can compare exactly:
//   table NAME ROWS COLUMN:TYPE...   then   cell ROW COLUMN VALUE
// VALUE: \N for null; numbers as the hex of their IEEE double; texts as the
// hex of their UTF-8; binary as hex; dates as ISO text; the rest as text.
// Usage: node mdbreader-dump.mjs READERS_DIR FILE.mdb
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const [readersDir, file] = process.argv.slice(2);
const { default: MDBReader } = await import(
  pathToFileURL(`${readersDir}/node_modules/mdb-reader/lib/node/index.js`).href);
const reader = new MDBReader(readFileSync(file));
const form = (v) => {
  if (v === null || v === undefined) return "\\N";
  if (typeof v === "number") {
    const b = Buffer.alloc(8);
    b.writeDoubleBE(v);
    return "d" + b.toString("hex");
  }
  if (typeof v === "string") return "s" + Buffer.from(v, "utf8").toString("hex");
  if (Buffer.isBuffer(v)) return "b" + v.toString("hex");
  if (v instanceof Date) return "t" + v.toISOString();
  return "o" + String(v);
};
for (const name of reader.getTableNames().sort()) {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  console.log(["table", name, table.rowCount,
               ...columns.map((c) => `${c.name}:${c.type}`)].join("\t"));
  table.getData().forEach((row, r) => {
    for (const c of columns) console.log(["cell", r, c.name, form(row[c.name])].join("\t"));
  });
}
