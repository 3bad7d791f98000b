// The page's sources against what the browser control's old document mode accepts: script in
// ECMAScript 3 (no trailing commas, no reserved words as property names), none of the DOM and
// library calls that mode lacks, no `typeof` test of a method of `external` (the old engine
// calls their type "unknown"), and an alpha filter beside every opacity.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const path = require("path");

const SOURCE_DIR = process.env.NESTORA_SOURCE_DIR;
if (!SOURCE_DIR) {
  process.stderr.write("page tests: NESTORA_SOURCE_DIR is not set (ctest passes it)\n");
  process.exit(1);
}
const acorn = require(path.join(SOURCE_DIR, "node_modules", "acorn"));
const PAGE_SOURCE = path.join(SOURCE_DIR, "page");

const MISSING_MEMBERS = new Set([
  "addEventListener", "removeEventListener", "querySelector", "querySelectorAll",
  "getElementsByClassName", "classList", "forEach", "map", "filter", "some", "every", "reduce",
  "lastIndexOf", "bind", "trim", "keys", "create", "defineProperty", "isArray", "now",
]);
const MISSING_GLOBALS = new Set(["JSON", "console"]);

function parseOldScript(source) {
  return acorn.parse(source, { ecmaVersion: 3, allowReserved: "never", locations: true });
}

function visit(node, enter) {
  if (!node || typeof node.type !== "string") return;
  enter(node);
  for (const key of Object.keys(node)) {
    const child = node[key];
    if (Array.isArray(child)) child.forEach((item) => visit(item, enter));
    else if (child && typeof child.type === "string") visit(child, enter);
  }
}

function isExternal(node) {
  if (node.type === "Identifier") return node.name === "external";
  return node.type === "MemberExpression" && !node.computed && node.property.name === "external" &&
    node.object.type === "Identifier" && node.object.name === "window";
}

// What in `source` the old engine would not run; [] when nothing.
function oldEngineProblems(source) {
  let program;
  try {
    program = parseOldScript(source);
  } catch (error) {
    return ["not ECMAScript 3: " + error.message];
  }
  const problems = [];
  const at = (node) => `line ${node.loc.start.line}`;
  visit(program, (node) => {
    if (node.type === "MemberExpression" && !node.computed && MISSING_MEMBERS.has(node.property.name)) {
      problems.push(`${at(node)}: .${node.property.name}`);
    } else if (node.type === "Identifier" && MISSING_GLOBALS.has(node.name)) {
      problems.push(`${at(node)}: ${node.name}`);
    } else if (node.type === "UnaryExpression" && node.operator === "typeof" &&
               node.argument.type === "MemberExpression" && isExternal(node.argument.object)) {
      problems.push(`${at(node)}: typeof of a method of external`);
    } else if (node.type === "ArrayExpression" && /,\s*\]$/.test(source.slice(node.start, node.end))) {
      // The old engine counts a trailing comma as one more element.
      problems.push(`${at(node)}: trailing comma in an array`);
    }
  });
  return problems;
}

// Every rule of `css` that sets opacity without an alpha filter beside it.
function opacityWithoutFilter(css) {
  const rules = css.replace(/\/\*[\s\S]*?\*\//g, "").match(/[^{}]+\{[^}]*\}/g) || [];
  return rules
    .filter((rule) => /(^|[;{\s])opacity\s*:/.test(rule) && !/(^|[;{\s])filter\s*:\s*alpha\(/i.test(rule))
    .map((rule) => rule.slice(0, rule.indexOf("{")).trim());
}

function inlineHandlers(html) {
  return [...html.matchAll(/\son[a-z]+="([^"]*)"/g)].map((match) => match[1]);
}

test("the checks catch what the old engine would not run", () => {
  const cases = [
    ["var a = { b: 1, };", "not ECMAScript 3"],
    ["var a = [1, 2, ];", "trailing comma"],
    ["a.class = 1;", "not ECMAScript 3"],
    ["var a = { default: 1 };", "not ECMAScript 3"],
    ["let a = 1;", "not ECMAScript 3"],
    ["document.body.addEventListener('wheel', f);", ".addEventListener"],
    ["document.querySelectorAll('.a');", ".querySelectorAll"],
    ["e.classList.add('on');", ".classList"],
    ["[1].forEach(f);", ".forEach"],
    ["f.bind(this);", ".bind"],
    ["' a '.trim();", ".trim"],
    ["Object.keys(o);", ".keys"],
    ["JSON.stringify(o);", "JSON"],
    ["if (typeof window.external.getusertype === 'function') {}", "typeof of a method of external"],
    ["if (typeof external.check === 'function') {}", "typeof of a method of external"],
  ];
  for (const [source, expected] of cases) {
    const found = oldEngineProblems(source);
    assert.ok(found.some((problem) => problem.includes(expected)), `${source}: ${found}`);
  }
  assert.deepEqual(oldEngineProblems("var a = [1, 2]; try { external.getusertype(); } catch (e) {}"), []);
  assert.deepEqual(opacityWithoutFilter(".a { opacity: 0.5; }"), [".a"]);
  assert.deepEqual(opacityWithoutFilter(".a { opacity: 0.5; filter: alpha(opacity=50); }"), []);
});

test("the page script runs in the old engine", () => {
  const source = fs.readFileSync(path.join(PAGE_SOURCE, "js", "page.js"), "utf8");
  assert.deepEqual(oldEngineProblems(source), []);
});

test("every inline handler of the page runs in the old engine", () => {
  const html = fs.readFileSync(path.join(PAGE_SOURCE, "index.html"), "utf8");
  const handlers = inlineHandlers(html);
  assert.ok(handlers.length >= 20, `inline handlers found: ${handlers.length}`);
  for (const handler of handlers) {
    assert.deepEqual(oldEngineProblems(`(function () { ${handler} })();`), [], handler);
  }
});

test("every opacity of the page's style has its alpha filter", () => {
  const css = fs.readFileSync(path.join(PAGE_SOURCE, "css", "page.css"), "utf8");
  assert.ok(/opacity\s*:/.test(css), "the style sets an opacity");
  assert.deepEqual(opacityWithoutFilter(css), []);
});
