// Project descriptions come from catalogue authors, so they reach the page only
// through this cleaner: Markdown becomes HTML text, the text is parsed into an
// inert document, and only allow-listed elements and attributes are copied
// into fresh elements of ours. No text of theirs is ever given to innerHTML.
import { invoke } from './bridge.js';
import { fail } from './toast.js';

const KEPT = new Set(['p', 'br', 'hr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'strong', 'b', 'em',
  'i', 'u', 's', 'del', 'code', 'pre', 'blockquote', 'a', 'img', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
  'details', 'summary', 'div', 'span', 'center', 'sup', 'sub', 'kbd', 'mark', 'figure', 'figcaption']);

// Dropped with everything inside them.
const DROPPED = new Set(['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button', 'textarea',
  'select', 'link', 'meta', 'svg', 'math', 'template', 'noscript', 'frame', 'frameset', 'audio', 'video',
  'source', 'canvas', 'base']);

const isHttps = (url) => typeof url === 'string' && url.startsWith('https://');

// ---- Markdown to HTML text ----

function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// Code spans, images and links are set aside as finished HTML first, so the
// emphasis and bare-address rules never reach inside them.
function inline(text) {
  const stash = [];
  const keep = (html) => `\u0000${stash.push(html) - 1}\u0000`;
  let out = text.replace(/\u0000/g, '');
  out = out.replace(/(`+)([\s\S]*?[^`])\1(?!`)/g, (_, __, code) => keep(`<code>${escapeHtml(code.trim())}</code>`));
  out = out.replace(/!\[([^\]]*)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)/g,
    (_, alt, url) => keep(`<img src="${escapeHtml(url)}" alt="${escapeHtml(alt)}">`));
  out = out.replace(/\[((?:[^\]\u0000]|\u0000\d+\u0000)*)\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)/g,
    (_, label, url) => keep(`<a href="${escapeHtml(url)}">${label}</a>`));
  out = out.replace(/(^|[^"'=(\w])(https:\/\/[^\s<>"')\]]+[^\s<>"')\].,;:!?])/g,
    (_, before, url) => before + keep(`<a href="${escapeHtml(url)}">${escapeHtml(url)}</a>`));
  out = out.replace(/(\*\*|__)(?=\S)([\s\S]*?\S)\1/g, '<strong>$2</strong>');
  out = out.replace(/~~(?=\S)([\s\S]*?\S)~~/g, '<del>$1</del>');
  out = out.replace(/(^|[^\w*])\*(?=\S)([^*]*?\S)\*(?!\w)/g, '$1<em>$2</em>');
  out = out.replace(/(^|[^\w])_(?=\S)([^_]*?\S)_(?!\w)/g, '$1<em>$2</em>');
  // Stashed pieces can hold other stashed pieces (a linked image).
  while (/\u0000\d+\u0000/.test(out)) out = out.replace(/\u0000(\d+)\u0000/g, (_, i) => stash[Number(i)]);
  return out;
}

const FENCE = /^\s{0,3}(`{3,}|~{3,})/;
const HEADING = /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/;
const RULE = /^\s{0,3}([-*_])(\s*\1){2,}\s*$/;
const QUOTE = /^\s{0,3}>\s?(.*)$/;
const ITEM = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;
const TABLE_RULE = /^\s*\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
const RAW = /^\s{0,3}</;
const blank = (line) => !line || !line.trim();

function cells(line) {
  let row = line.trim();
  if (row.startsWith('|')) row = row.slice(1);
  if (row.endsWith('|')) row = row.slice(0, -1);
  return row.split('|').map((cell) => cell.trim());
}

function startsBlock(lines, i) {
  const line = lines[i];
  return FENCE.test(line) || HEADING.test(line) || RULE.test(line) || QUOTE.test(line) || ITEM.test(line)
    || RAW.test(line) || (line.includes('|') && i + 1 < lines.length && TABLE_RULE.test(lines[i + 1]));
}

function table(lines, i) {
  const head = cells(lines[i]);
  let html = `<table><thead><tr>${head.map((c) => `<th>${inline(c)}</th>`).join('')}</tr></thead><tbody>`;
  let j = i + 2;
  for (; j < lines.length && !blank(lines[j]) && lines[j].includes('|'); j += 1) {
    html += `<tr>${cells(lines[j]).map((c) => `<td>${inline(c)}</td>`).join('')}</tr>`;
  }
  return { html: `${html}</tbody></table>`, next: j };
}

function list(lines, i) {
  const first = ITEM.exec(lines[i]);
  const ordered = /\d/.test(first[2]);
  const indent = first[1].length;
  const items = [];
  let j = i;
  while (j < lines.length) {
    const item = ITEM.exec(lines[j]);
    if (!item || item[1].length !== indent || /\d/.test(item[2]) !== ordered) break;
    const body = [item[3]];
    j += 1;
    // Continuation lines are indented by two spaces or more past the marker's
    // own indent; a blank line inside an item stays when more item text follows.
    while (j < lines.length) {
      const line = lines[j];
      const more = line.length - line.trimStart().length >= indent + 2;
      if (!blank(line) && more) {
        body.push(line.slice(Math.min(indent + 2, line.length - line.trimStart().length)));
      } else if (blank(line) && j + 1 < lines.length && !blank(lines[j + 1])
        && lines[j + 1].length - lines[j + 1].trimStart().length >= indent + 2) {
        body.push('');
      } else {
        break;
      }
      j += 1;
    }
    let html = blocks(body);
    const single = /^<p>([\s\S]*)<\/p>$/.exec(html);
    if (single && !single[1].includes('<p>')) html = single[1];
    else html = html.replace(/^<p>([\s\S]*?)<\/p>(?=<(ul|ol)>)/, '$1');
    items.push(`<li>${html}</li>`);
  }
  const tag = ordered ? 'ol' : 'ul';
  return { html: `<${tag}>${items.join('')}</${tag}>`, next: j };
}

function blocks(lines) {
  let html = '';
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (blank(line)) { i += 1; continue; }
    const fence = FENCE.exec(line);
    if (fence) {
      const code = [];
      let j = i + 1;
      for (; j < lines.length && !lines[j].trim().startsWith(fence[1]); j += 1) code.push(lines[j]);
      html += `<pre><code>${escapeHtml(code.join('\n'))}</code></pre>`;
      i = j + 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const level = heading[1].length;
      html += `<h${level}>${inline(heading[2])}</h${level}>`;
      i += 1;
      continue;
    }
    if (RULE.test(line)) { html += '<hr>'; i += 1; continue; }
    if (QUOTE.test(line)) {
      const inner = [];
      for (; i < lines.length && QUOTE.test(lines[i]); i += 1) inner.push(QUOTE.exec(lines[i])[1]);
      html += `<blockquote>${blocks(inner)}</blockquote>`;
      continue;
    }
    if (line.includes('|') && i + 1 < lines.length && TABLE_RULE.test(lines[i + 1])) {
      const t = table(lines, i);
      html += t.html;
      i = t.next;
      continue;
    }
    if (ITEM.test(line)) {
      const l = list(lines, i);
      html += l.html;
      i = l.next;
      continue;
    }
    // Raw HTML runs to the next blank line and is left for the cleaning.
    if (RAW.test(line)) {
      const raw = [];
      for (; i < lines.length && !blank(lines[i]); i += 1) raw.push(lines[i]);
      html += raw.join('\n');
      continue;
    }
    const para = [];
    for (; i < lines.length && !blank(lines[i]) && (para.length === 0 || !startsBlock(lines, i)); i += 1) para.push(lines[i]);
    const text = para.map((l, k) => (k < para.length - 1 && / {2,}$/.test(l) ? `${l.trim()}<br>` : l.trim())).join('\n');
    html += `<p>${inline(text)}</p>`;
  }
  return html;
}

export function markdownToHtml(text) {
  return blocks(String(text || '').replace(/\r\n?/g, '\n').split('\n'));
}

// ---- The copy by the allow-lists ----

function openLink(url) {
  invoke('open_url', { url }).catch(fail);
}

function link(source) {
  const href = source.getAttribute('href');
  // Any other link stays as its text, inert.
  if (!isHttps(href)) return document.createElement('span');
  const a = document.createElement('a');
  a.setAttribute('href', href);
  a.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    openLink(href);
  });
  a.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    event.stopPropagation();
    openLink(href);
  });
  return a;
}

function image(source) {
  const src = source.getAttribute('src');
  if (!isHttps(src)) return null;
  const img = document.createElement('img');
  img.setAttribute('loading', 'lazy');
  img.referrerPolicy = 'no-referrer';
  const alt = source.getAttribute('alt');
  if (alt !== null) img.setAttribute('alt', alt);
  const width = source.getAttribute('width');
  if (width !== null && /^\d{1,4}(px)?$/.test(width.trim())) img.setAttribute('width', width.trim().replace(/px$/, ''));
  img.setAttribute('src', src);
  return img;
}

function fresh(source, tag) {
  if (tag === 'a') return link(source);
  if (tag === 'img') return image(source);
  const node = document.createElement(tag === 'center' ? 'div' : tag);
  if (tag === 'center') node.className = 'centred';
  if (tag === 'td' || tag === 'th') {
    const span = source.getAttribute('colspan');
    if (span !== null && /^\d{1,2}$/.test(span.trim())) node.setAttribute('colspan', span.trim());
  }
  if (tag === 'details' && source.hasAttribute('open')) node.setAttribute('open', '');
  return node;
}

function copyChildren(from, into) {
  for (const child of from.childNodes) {
    if (child.nodeType === Node.TEXT_NODE) {
      into.append(document.createTextNode(child.nodeValue));
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const tag = child.localName;
    if (DROPPED.has(tag)) continue;
    if (!KEPT.has(tag)) {
      copyChildren(child, into);
      continue;
    }
    const node = fresh(child, tag);
    if (!node) continue;
    if ((child.getAttribute('align') || '').trim().toLowerCase() === 'center') node.classList.add('centred');
    if (tag !== 'img') copyChildren(child, node);
    into.append(node);
  }
}

// The description as a fragment of fresh elements.
export function describe(body, markdown) {
  const html = markdown ? markdownToHtml(body) : String(body || '');
  // A parsed document of its own runs no script and loads no picture.
  const inert = new DOMParser().parseFromString(html, 'text/html');
  const out = document.createDocumentFragment();
  copyChildren(inert.body, out);
  return out;
}
