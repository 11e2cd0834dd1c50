// The page's start: proves the bridge by showing the version and the settings.
// Everything comes from the one global object the transport puts in first;
// outside text only ever becomes text nodes.

const bridge = window.__CORVANE__;

function byId(id) {
  return document.getElementById(id);
}

function setStatus(text, isError) {
  const status = byId('status');
  status.textContent = text;
  status.classList.toggle('error', Boolean(isError));
}

function addFact(list, label, value) {
  const term = document.createElement('dt');
  term.textContent = label;
  const detail = document.createElement('dd');
  detail.textContent = value;
  list.append(term, detail);
}

function showSettings(settings) {
  const list = byId('facts');
  list.replaceChildren();
  addFact(list, 'Memory', `${settings.memory_mb} MB`);
  addFact(list, 'Java', settings.java_path || 'Managed by the launcher');
  addFact(list, 'Hide while playing', settings.minimize_on_launch ? 'On' : 'Off');
}

function wireControls() {
  byId('minimize').addEventListener('click', () => bridge.window.minimize());
  byId('maximize').addEventListener('click', () => bridge.window.toggleMaximize());
  byId('close').addEventListener('click', () => bridge.window.close());
}

async function start() {
  if (!bridge) {
    setStatus("The launcher's bridge is missing, so the page can't start.", true);
    return;
  }
  wireControls();
  try {
    const [settings, version] = await Promise.all([
      bridge.invoke('get_settings', {}),
      bridge.app.getVersion(),
    ]);
    byId('version').textContent = `v${version}`;
    showSettings(settings);
    setStatus('Ready.');
  } catch (error) {
    setStatus(String(error), true);
  }
}

start();
