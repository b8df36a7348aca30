// The contact field definitions of the user's company, shared by the popup's contact form and the
// lookup page's form.
import { invoke, parseAnswer } from './host.js';

// The definitions a page keeps (`kept`, null or undefined before the first load), else the host's,
// handed to `keep` and resolved. A failed load rejects and keeps nothing, so the next form tries
// again; an empty list is a list and is kept.
export async function ensureFieldsLoaded(kept, keep) {
  if (kept !== null && kept !== undefined) return kept;
  const answer = parseAnswer(await invoke('get_integration_fields', {}));
  const fields = answer && typeof answer === 'object' && Array.isArray(answer.fields) ? answer.fields : [];
  const definitions = fields.filter((field) => field && typeof field === 'object');
  keep(definitions);
  return definitions;
}
