// The page's modules import one another without a cycle: a module in a cycle
// can run before what it imports has run, and reads it unset. Read from the
// import lines of ui/src, run directly in node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCES = fileURLToPath(new URL('../../ui/src/', import.meta.url));
const IMPORT = /^\s*(?:import|export)\s[^;]*?\sfrom\s+['"](\.[^'"]+)['"]|\bimport\(\s*['"](\.[^'"]+)['"]\s*\)/gm;

function scripts(folder) {
  return fs.readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory()) return scripts(file);
    return file.endsWith('.js') ? [file] : [];
  });
}

function importsOf(file) {
  const text = fs.readFileSync(file, 'utf8');
  return [...text.matchAll(IMPORT)].map((m) => path.resolve(path.dirname(file), m[1] || m[2]));
}

// Each cycle found by a walk over the graph, as the chain of files that closes it.
function cycles(graph) {
  const found = [];
  const done = new Set();
  const walk = (file, chain) => {
    const at = chain.indexOf(file);
    if (at >= 0) {
      found.push(chain.slice(at).concat(file).map((f) => path.relative(SOURCES, f)).join(' -> '));
      return;
    }
    if (done.has(file) || !graph.has(file)) return;
    for (const next of graph.get(file)) walk(next, chain.concat(file));
    done.add(file);
  };
  for (const file of graph.keys()) walk(file, []);
  return found;
}

test('no module of the page imports itself through others', () => {
  const graph = new Map(scripts(SOURCES).map((file) => [file, importsOf(file)]));
  assert.ok(graph.size > 10);
  assert.ok([...graph.values()].some((imports) => imports.length), 'the import lines are read');
  assert.deepEqual(cycles(graph), []);
});

test('the reading finds a cycle and every import form', () => {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'cv-imports-'));
  const write = (name, text) => fs.writeFileSync(path.join(dir, name), text);
  write('a.js', "import { b } from './b.js';\nexport const a = 1;\n");
  write('b.js', "import {\n  c,\n} from './c.js';\nexport { a } from './a.js';\nexport const b = 2;\n");
  write('c.js', "export const c = 3;\nconst later = () => import('./a.js');\n");
  const graph = new Map(['a.js', 'b.js', 'c.js'].map((name) => [path.join(dir, name), importsOf(path.join(dir, name))]));
  assert.deepEqual(graph.get(path.join(dir, 'b.js')).map((f) => path.basename(f)), ['c.js', 'a.js']);
  assert.deepEqual(graph.get(path.join(dir, 'c.js')).map((f) => path.basename(f)), ['a.js']);
  assert.ok(cycles(graph).length > 0);
  fs.rmSync(dir, { recursive: true });
});
