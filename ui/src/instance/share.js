// The Share tab: the instance as a .mrpack in Downloads, or as a six-letter
// share code for a friend.
import { invoke } from '../bridge.js';
import { listOf } from '../format.js';
import { el } from '../dom.js';
import { fail, toast } from '../toast.js';
import { still, view } from './session.js';

function tabState(s) {
  s.tabs.share ||= { withConfig: true, exporting: false, sharing: false, code: null };
  return s.tabs.share;
}

const baseName = (path) => String(path ?? '').split(/[/\\]/).pop();

// Shown as three characters, a space and three characters.
export function spacedCode(code) {
  const six = String(code ?? '');
  return `${six.slice(0, 3)} ${six.slice(3)}`;
}

function codeBox(answer) {
  const code = String(answer.code ?? '');
  const leftOut = listOf(answer.leftOut);
  return [
    el('div', { class: 'share-code-row' },
      el('span', { class: 'share-code', text: spacedCode(code) }),
      el('button', {
        class: 'button ghost share-copy', text: 'Copy', attrs: { type: 'button' },
        on: { click: () => navigator.clipboard.writeText(code).catch(fail) },
      })),
    leftOut.length
      ? el('p', { class: 'share-left-out', text: `Not in the code (Modrinth doesn't have them): ${leftOut.join(', ')}. Export a .mrpack to share those too.` })
      : null,
  ];
}

export function drawShare(s, body) {
  const st = tabState(s);
  const mark = view(s);
  const redraw = () => {
    if (!still(mark)) return;
    body.replaceChildren();
    drawShare(s, body);
  };

  const exportPack = async () => {
    st.exporting = true;
    redraw();
    try {
      const path = await invoke('export_mrpack', { instance: s.id, withConfig: st.withConfig });
      toast(`Saved ${baseName(path)} in Downloads.`, { kind: 'good' });
    } catch (error) {
      fail(error);
    }
    st.exporting = false;
    redraw();
  };

  const share = async () => {
    st.sharing = true;
    redraw();
    try {
      st.code = await invoke('share_create', { instance: s.id });
    } catch (error) {
      fail(error);
    }
    st.sharing = false;
    redraw();
  };

  body.append(
    el('section', { class: 'instance-section share-export' },
      el('h3', { class: 'section-title', text: 'Export .mrpack' }),
      el('label', { class: 'share-config' },
        el('input', {
          class: 'switch', attrs: { type: 'checkbox', role: 'switch', checked: st.withConfig },
          on: { change: (event) => { st.withConfig = event.target.checked; } },
        }),
        el('span', { text: 'Include settings: the config folder, video options and server list' })),
      el('button', { class: 'button primary share-export-button', text: 'Export .mrpack', attrs: { type: 'button', disabled: st.exporting }, on: { click: exportPack } })),
    el('section', { class: 'instance-section share-codes' },
      el('h3', { class: 'section-title', text: 'Share code' }),
      el('button', { class: 'button ghost share-create', text: 'Get a share code', attrs: { type: 'button', disabled: st.sharing }, on: { click: share } }),
      st.code ? codeBox(st.code) : null));
}
