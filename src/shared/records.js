// Readers of the service's contact records and field definitions, shared by the popup and the
// lookup page.

// Absent, null, false, the empty text and 0 all count as "no value" in the service's records.
export function isPresent(value) {
  return value !== undefined && value !== null && value !== false && value !== '' && value !== 0;
}

// The address of a link's image when it may be drawn, else null: an image carried in the record
// itself (a data: image), or one served over https by the host the link itself leads to. An image
// from any other host would tell that host when calls ring, for whoever put its address in the CRM.
export function linkImageSource(link) {
  if (!link || !isPresent(link.image_url)) return null;
  const address = String(link.image_url);
  if (/^data:image\//i.test(address)) return address;
  try {
    const image = new URL(address);
    const target = new URL(String(link.url ?? ''));
    const webTarget = target.protocol === 'https:' || target.protocol === 'http:';
    return image.protocol === 'https:' && webTarget && image.host === target.host ? image.href : null;
  } catch {
    return null;
  }
}

// The person's name among a record's fields: the "Contact" field, else the first field whose name
// holds "name" (but not the "Company" field); null when none has a value.
export function displayNameOf(fields) {
  const nameOf = (f) => (f && typeof f.name === 'string' ? f.name : '');
  const contact = fields.find((f) => nameOf(f) === 'Contact' && isPresent(f.value));
  if (contact) return String(contact.value);
  const named = fields.find(
    (f) => nameOf(f).toLowerCase().includes('name') && nameOf(f) !== 'Company' && isPresent(f.value),
  );
  return named ? String(named.value) : null;
}

// The input type a field definition is edited with.
export function guessInputType(definition) {
  if (definition && definition.is_phone === true) return 'tel';
  const name = String((definition && definition.name) ?? '').toLowerCase();
  if (name.includes('email')) return 'email';
  if (name.includes('url') || name.includes('website')) return 'url';
  return 'text';
}
