// Building elements from text nodes and attributes only: names and texts from
// outside never pass through a markup parser.

export function byId(id) {
  return document.getElementById(id);
}

// el('button', {class: 'chip', text: 'All', attrs: {type: 'button'}, on: {click}}, ...children)
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  if (props.class) node.className = props.class;
  if (props.text !== undefined) node.textContent = String(props.text);
  for (const [name, value] of Object.entries(props.attrs || {})) {
    if (value !== undefined && value !== null && value !== false) node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const [name, value] of Object.entries(props.data || {})) node.dataset[name] = String(value);
  for (const [name, handler] of Object.entries(props.on || {})) node.addEventListener(name, handler);
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function icon(name) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'icon');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

export function show(node, visible) {
  node.hidden = !visible;
}

// A line that shows its text, or hides while there is none.
export function showLine(node, text) {
  node.hidden = !text;
  node.textContent = text || '';
}

// Only our own kinds of picture address are loaded; anything else gets the tile.
export function isPictureAddress(url) {
  return typeof url === 'string' && (url.startsWith('https://') || url.startsWith('data:image/png;base64,'));
}

export function initialTile(name, className = 'tile') {
  const letter = name ? Array.from(String(name))[0].toUpperCase() : '?';
  return el('span', { class: `${className} initial`, text: letter, attrs: { 'aria-hidden': 'true' } });
}

export function picture(url, name, className = 'tile') {
  if (!isPictureAddress(url)) return initialTile(name, className);
  const img = el('img', { class: className, attrs: { alt: '', loading: 'lazy', decoding: 'async' } });
  img.referrerPolicy = 'no-referrer';
  img.addEventListener('error', () => img.replaceWith(initialTile(name, className)), { once: true });
  img.src = url;
  return img;
}
