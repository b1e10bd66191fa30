// Keeps three descriptions of the command groups equal: the core's table, the shapes in
// docs/commands/*.md, and the `<Group>Commands` interfaces of the client library.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { createRequire } from "node:module";

const [, , root, listFile] = process.argv;
const require = createRequire(join(root, "client", "package.json"));
const ts = require("typescript");
const squash = (s) => s.replace(/\s+/g, "");

const problems = [];

// The core and the grant.
const core = new Set();
const grant = new Set();
for (const line of readFileSync(listFile, "utf8").split("\n")) {
  const [what, key] = line.split(" ");
  if (what === "core" && !key.startsWith("plugin:__CASEMENT_CHAN__|")) core.add(key);
  if (what === "grant") grant.add(key);
}

// The documentation.
const docs = new Map();
const docDir = join(root, "docs", "commands");
for (const file of readdirSync(docDir).filter((f) => f.endsWith(".md"))) {
  const text = readFileSync(join(docDir, file), "utf8");
  const re = /^### (plugin:\S+)\n- args: `([^`]*)`\n- result: `([^`]*)`/gm;
  for (const m of text.matchAll(re)) {
    if (docs.has(m[1])) problems.push(`${m[1]} is documented twice`);
    docs.set(m[1], { args: squash(m[2]), result: squash(m[3]), file });
  }
}

// The client library.
const client = new Map();
const srcDir = join(root, "client", "src");
for (const file of readdirSync(srcDir).filter((f) => f.endsWith(".ts"))) {
  const source = ts.createSourceFile(file, readFileSync(join(srcDir, file), "utf8"), ts.ScriptTarget.ES2020, true);
  for (const node of source.statements) {
    if (!ts.isInterfaceDeclaration(node) || !/Commands$/.test(node.name.text)) continue;
    for (const member of node.members) {
      if (!ts.isPropertySignature(member) || !ts.isStringLiteral(member.name)) continue;
      const shape = {};
      for (const part of member.type.members ?? []) shape[part.name.getText(source)] = squash(part.type.getText(source));
      client.set(member.name.text, { ...shape, file });
    }
  }
}

for (const key of core) {
  if (!grant.has(key)) problems.push(`${key} is built but the grant does not admit it`);
  if (!docs.has(key)) problems.push(`${key} is not documented in docs/commands/`);
  if (!client.has(key)) problems.push(`${key} has no shape in the client library`);
}
for (const key of grant) {
  if (!key.startsWith("plugin:tray|") && !core.has(key)) problems.push(`${key} is granted but not built`);
}
for (const [key, doc] of docs) {
  if (!core.has(key)) problems.push(`${key} is documented (${doc.file}) but not built`);
  const c = client.get(key);
  if (!c) continue;
  if (c.args !== doc.args) problems.push(`${key}: args are \`${doc.args}\` in ${doc.file} but \`${c.args}\` in ${c.file}`);
  if (c.result !== doc.result) problems.push(`${key}: result is \`${doc.result}\` in ${doc.file} but \`${c.result}\` in ${c.file}`);
}
for (const key of client.keys()) if (!core.has(key)) problems.push(`${key} is in the client library but not built`);

if (problems.length) {
  for (const p of problems) console.error(p);
  console.error(`${problems.length} differences between the core, docs/commands and the client library`);
  process.exit(1);
}
console.log(`${core.size} commands: the core, docs/commands and the client library agree`);
