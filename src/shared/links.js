// A contact link's label, shared by the popup and the lookup page.
import { isPresent } from './records.js';

// The short label a link's button shows: its `initials`, else the first two characters of its name.
// The popup writes them in upper case and shows "??" for a link with neither; the lookup page keeps
// the name's case and shows "?". Characters are whole characters, never halves of a surrogate pair.
export function linkInitials(link, { upperCase = false, fallback = '?' } = {}) {
  if (isPresent(link.initials)) return String(link.initials);
  const name = typeof link.name === 'string' && link.name !== '' ? Array.from(link.name).slice(0, 2).join('') : '';
  if (name === '') return fallback;
  return upperCase ? name.toUpperCase() : name;
}
