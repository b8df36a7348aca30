// One row of a contact form, shared by the popup's contact form and the lookup page's form: a label
// with the field's title in capitals and its integration's name, and an input typed for the field.
// Each page passes its own class names and element id, and the title: the two pages title a field
// without a display name differently.
import { element } from './dom.js';
import { guessInputType, isPresent } from './records.js';

// `classes` names the row, label, integration and input classes. Returns the row and its input, for
// the page to add what only it sets (a name, a value).
export function fieldRow(definition, { id, title, classes }) {
  const row = element('div', classes.row);
  const label = element('label', classes.label, String(title).toUpperCase());
  label.htmlFor = id;
  const integration = definition.integration;
  if (integration && typeof integration === 'object' && isPresent(integration.display_name)) {
    label.append(element('span', classes.integration, ' · ' + String(integration.display_name)));
  }
  const input = element('input', classes.input);
  input.id = id;
  input.type = guessInputType(definition);
  input.autocomplete = 'off';
  input.dataset.fieldId = definition.id == null ? '' : String(definition.id);
  row.append(label, input);
  return { row, input };
}
