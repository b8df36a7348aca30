// The small DOM helpers every page uses.

export const $ = (id) => document.getElementById(id);

// A new element with its class and text; text stays text, never markup.
export function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function button(className, text, title) {
  const node = element('button', className, text);
  node.type = 'button';
  if (title) node.title = title;
  return node;
}

// Shows or hides an element by the shared "hidden" class.
export function setShown(node, shown) {
  node.classList.toggle('hidden', !shown);
}

export function onClick(id, handler) {
  $(id).addEventListener('click', handler);
}

// The content of <meta name="…">, where the program puts its settings for a page.
export function metaContent(name) {
  const meta = document.querySelector(`meta[name="${name}"]`);
  return meta ? meta.content : '';
}
