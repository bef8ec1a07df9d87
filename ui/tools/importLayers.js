// Keeps the interface's layers apart: shared code is used by the app and by the
// screens but never reaches back into them, and one screen never reaches into
// another (what two screens need belongs in shared/). Only relative imports can
// cross a layer here, so the rule resolves them against the importing file.
import path from 'node:path';

/** `app`, `shared`, `features/<name>`, … for a file below `src/`; null outside it. */
function layerOf(file) {
  const normal = file.split(path.sep).join('/');
  const at = normal.lastIndexOf('/src/');
  if (at < 0) return null;
  const parts = normal.slice(at + 5).split('/');
  return parts[0] === 'features' && parts.length > 2 ? `features/${parts[1]}` : parts[0];
}

function crossing(from, to) {
  if (!from || !to || from === to) return null;
  const toFeature = to.startsWith('features/');
  if (from === 'shared' && (to === 'app' || toFeature)) return `shared/ must not import from ${to}/`;
  if (from.startsWith('features/') && toFeature) {
    return `${from}/ must not import from ${to}/: move what both need into shared/`;
  }
  return null;
}

const rule = {
  meta: {
    type: 'problem',
    docs: { description: 'forbid imports that cross the interface layers the wrong way' },
    schema: [],
    messages: { crossing: '{{reason}}' },
  },
  create(context) {
    const file = context.filename;
    const from = layerOf(file);
    if (!from) return {};
    const check = (source) => {
      if (!source || source.type !== 'Literal' || typeof source.value !== 'string') return;
      if (!source.value.startsWith('.')) return;
      const reason = crossing(from, layerOf(path.resolve(path.dirname(file), source.value)));
      if (reason) context.report({ node: source, messageId: 'crossing', data: { reason } });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export default { rules: { 'import-layers': rule } };
