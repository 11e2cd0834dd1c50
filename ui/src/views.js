// The section buttons, the lens under the current one, and one view at a time.
import { byId } from './dom.js';
import { backgroundFor, setBackground } from './backgrounds.js';
import { state } from './state.js';

const enterHooks = new Map();

export function onEnterView(name, hook) {
  enterHooks.set(name, hook);
}

function moveLens() {
  const nav = byId('sections');
  const lens = byId('sections-lens');
  const current = nav.querySelector(`.section[data-view="${state.view}"]`);
  lens.hidden = !current;
  if (!current) return;
  lens.style.setProperty('transform', `translateX(${current.offsetLeft}px)`);
  lens.style.setProperty('width', `${current.offsetWidth}px`);
}

export function applyBackground() {
  setBackground(backgroundFor(state.view));
}

export function showView(name) {
  state.view = name;
  for (const view of byId('views').querySelectorAll('.view')) view.hidden = view.dataset.view !== name;
  for (const button of byId('sections').querySelectorAll('.section')) {
    if (button.dataset.view === name) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  document.body.classList.toggle('on-play', name === 'play');
  moveLens();
  applyBackground();
  const hook = enterHooks.get(name);
  if (hook) hook();
}

export function wireViews() {
  for (const button of byId('sections').querySelectorAll('.section')) {
    button.addEventListener('click', () => showView(button.dataset.view));
  }
  window.addEventListener('resize', moveLens);
  document.fonts.ready.then(moveLens, () => {});
}
