// The mod loaders as the page names and pictures them.

export const LOADERS = [
  { id: 'vanilla', name: 'Vanilla', line: 'The game exactly as Mojang ships it, no mods.' },
  { id: 'fabric', name: 'Fabric', line: 'Light and quick to start. Most performance mods are made for it.' },
  { id: 'quilt', name: 'Quilt', line: 'A Fabric offshoot that runs most Fabric mods too.' },
  { id: 'forge', name: 'Forge', line: 'The loader behind many of the big older mod packs.' },
  { id: 'neoforge', name: 'NeoForge', line: "Forge's successor, home to most big modern mod packs." },
];

// An unknown loader keeps its own text.
export function loaderName(id) {
  const loader = LOADERS.find((l) => l.id === id);
  return loader ? loader.name : String(id || '');
}

// Our own pictures only: a loader we do not know gets the vanilla one.
export function loaderPicture(id) {
  return `img/${LOADERS.some((l) => l.id === id) ? id : 'vanilla'}-sm.jpg`;
}
