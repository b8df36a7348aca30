'use strict';

// The contact-lookup panel: searches the CRM contacts through the host, shows one card per match
// (or the no-match state with the default links and an offer to add the query as a contact), and
// adds or edits contacts in a form laid over the window. Nothing outlives the window.
(function () {
  const $ = (id) => document.getElementById(id);

  const SAVE_CLOSE_DELAY_MS = 500;
  const FIELDS_PER_CARD = 4;

  // The page's state. `cachedFields` is kept once one field-list load succeeded (an empty list
  // included) and reused for every form; `form.generation` tells a late answer for a form that was
  // closed or replaced meanwhile from the current one.
  const state = {
    cachedFields: null,
    editingContactId: null,
    form: { generation: 0 },
  };

  const searchInput = $('searchInput');
  const searchBtn = $('searchBtn');
  const resultsArea = $('resultsArea');
  const formOverlay = $('formOverlay');
  const formTitle = $('formTitle');
  const formBody = $('formBody');
  const formMsg = $('formMsg');
  const formSaveBtn = $('formSaveBtn');

  function metaContent(name) {
    const meta = document.querySelector(`meta[name="${name}"]`);
    return meta ? meta.content : '';
  }

  // ---------------------------------------------------------------------------------------------
  // The host

  function invoke(command, args = {}) {
    const bridge = window.quendal;
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.reject('host bridge unavailable');
    try {
      return Promise.resolve(bridge.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // The text of a failure: the host rejects with its own text, a parse failure throws an Error.
  function failureText(error) {
    if (typeof error === 'string' && error !== '') return error;
    if (error && typeof error.message === 'string' && error.message !== '') return error.message;
    return 'Unknown error';
  }

  // The host hands service answers over as JSON text.
  function parseAnswer(answer) {
    return typeof answer === 'string' ? JSON.parse(answer) : answer;
  }

  // Every link of this page opens with the system's default handler; without that facility, in a
  // new browsing context of its own.
  function openExternal(url) {
    const bridge = window.quendal;
    if (bridge && bridge.shell && typeof bridge.shell.open === 'function') {
      Promise.resolve()
        .then(() => bridge.shell.open(url))
        .catch((error) => console.error('lookup: the address could not be opened', error));
      return;
    }
    window.open(url, '_blank', 'noopener');
  }

  // ---------------------------------------------------------------------------------------------
  // Contact records

  // A value counts when it is there and not null, false, the empty text or the number 0.
  function isPresent(value) {
    return value !== undefined && value !== null && value !== false && value !== '' && value !== 0;
  }

  function fieldsOf(contact) {
    return Array.isArray(contact.fields) ? contact.fields.filter((f) => f && typeof f === 'object') : [];
  }

  function fieldName(field) {
    return typeof field.name === 'string' ? field.name : '';
  }

  // The person's name from the fields: the "Contact" field, else the first field whose name holds
  // "name" (but not the "Company" field).
  function displayNameOf(contact) {
    const fields = fieldsOf(contact);
    const contactField = fields.find((f) => fieldName(f) === 'Contact' && isPresent(f.value));
    if (contactField) return String(contactField.value);
    const named = fields.find(
      (f) => fieldName(f).toLowerCase().includes('name') && fieldName(f) !== 'Company' && isPresent(f.value),
    );
    return named ? String(named.value) : null;
  }

  function companyOf(contact) {
    if (isPresent(contact.company)) return String(contact.company);
    const field = fieldsOf(contact).find((f) => fieldName(f) === 'Company' && isPresent(f.value));
    return field ? String(field.value) : null;
  }

  function listedFields(contact) {
    return fieldsOf(contact).filter(
      (f) => isPresent(f.value) && f.show_in_fields !== false && fieldName(f) !== 'Contact',
    );
  }

  // Field name to the value's text (the empty text for none); a later field of the same name wins.
  function currentValues(contact) {
    const values = {};
    for (const field of fieldsOf(contact)) {
      const name = fieldName(field);
      if (name === '') continue;
      values[name] = field.value === undefined || field.value === null ? '' : String(field.value);
    }
    return values;
  }

  function hasAddress(link) {
    return typeof link.url === 'string' && link.url !== '';
  }

  function linkInitials(link) {
    if (isPresent(link.initials)) return String(link.initials);
    if (typeof link.name === 'string' && link.name !== '') return Array.from(link.name).slice(0, 2).join('');
    return '?';
  }

  // ---------------------------------------------------------------------------------------------
  // Elements (service text always goes in as text, never as markup)

  function make(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function spinnerBox(text) {
    const box = make('div', 'state-box');
    const spinner = make('div', 'spinner');
    spinner.setAttribute('aria-hidden', 'true');
    box.append(spinner, make('div', 'state-line', text));
    return box;
  }

  function buildLinkNode(link) {
    const initials = linkInitials(link);
    const tooltip = typeof link.name === 'string' ? link.name : '';
    if (!hasAddress(link)) {
      const empty = make('span', 'link-btn is-empty', initials);
      empty.title = tooltip;
      return empty;
    }
    const button = make('button', 'link-btn', initials);
    button.type = 'button';
    button.title = tooltip;
    // The spoken name starts with the initials the button shows, so that a user who says what they
    // see reaches it, and goes on with the link's full name.
    if (tooltip !== '') button.setAttribute('aria-label', initials + ' ' + tooltip);
    const url = link.url;
    button.addEventListener('click', () => openExternal(url));
    return button;
  }

  function linkRow(links) {
    const row = make('div', 'links');
    for (const link of links) row.append(buildLinkNode(link));
    return row;
  }

  function renderContactCard(contact) {
    const card = make('div', 'card');
    const name = isPresent(contact.name) ? String(contact.name) : displayNameOf(contact) || 'Contact';
    if (isPresent(contact.id)) {
      const edit = make('button', 'edit-btn', 'Edit');
      edit.type = 'button';
      edit.title = 'Edit this contact';
      const id = contact.id;
      const values = currentValues(contact);
      edit.addEventListener('click', () => openForm(id, values));
      card.append(edit);
    }
    card.append(make('div', 'card-name', name));
    const company = companyOf(contact);
    if (company !== null) card.append(make('div', 'card-company', company));
    for (const field of listedFields(contact).slice(0, FIELDS_PER_CARD)) {
      const label = [field.display_name, field.name, field.key].find((t) => isPresent(t));
      const row = make('div', 'field-row');
      const value = make('span', 'field-value', String(field.value));
      value.title = String(field.value);
      row.append(make('span', 'field-label', label === undefined ? '' : String(label)), value);
      card.append(row);
    }
    const links = Array.isArray(contact.links) ? contact.links.filter((l) => l && typeof l === 'object') : [];
    if (links.length > 0) card.append(linkRow(links));
    return card;
  }

  // ---------------------------------------------------------------------------------------------
  // Search

  // What the no-match shortcut hands the form: a phone guess for seven digits or more, else an
  // e-mail guess for an "@", else a name guess; always the query as typed.
  function guessPrefill(query) {
    if (query.replace(/[^0-9]/g, '').length >= 7) return { __phoneGuess: query };
    if (query.includes('@')) return { __emailGuess: query };
    return { __nameGuess: query };
  }

  function renderEmptyState(query, defaultLinks, attempted) {
    const box = make('div', 'state-box');
    const sign = make('div', 'state-sign', '\u{1F50D}');
    sign.setAttribute('aria-hidden', 'true');
    let line = `No records found for "${query}"`;
    if (Array.isArray(attempted) && attempted.length > 0) line += ` (searched: ${attempted.map(String).join(', ')})`;
    const add = make('button', 'add-query-btn', `+ Add "${query}" as a new contact`);
    add.type = 'button';
    add.addEventListener('click', () => openForm(null, guessPrefill(query)));
    box.append(sign, make('div', 'state-line', line), add);
    const links = Array.isArray(defaultLinks)
      ? defaultLinks.filter((l) => l && typeof l === 'object' && hasAddress(l))
      : [];
    if (links.length > 0) box.append(linkRow(links));
    resultsArea.replaceChildren(box);
  }

  async function doSearch() {
    const query = searchInput.value.trim();
    if (query === '') return;
    searchBtn.disabled = true;
    resultsArea.replaceChildren(spinnerBox('Searching...'));
    try {
      const reply = parseAnswer(await invoke('search_contacts', { query }));
      const record = reply && typeof reply === 'object' ? reply : {};
      const contacts = Array.isArray(record.contacts) ? record.contacts.filter((c) => c && typeof c === 'object') : [];
      if (contacts.length === 0) {
        renderEmptyState(query, record.default_links, record.attempted);
      } else {
        resultsArea.replaceChildren(...contacts.map(renderContactCard));
      }
    } catch (error) {
      resultsArea.replaceChildren(make('div', 'error-line', 'Error: ' + failureText(error)));
    } finally {
      searchBtn.disabled = false;
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The add / edit form

  function showMessage(text, kind) {
    formMsg.textContent = text;
    formMsg.classList.toggle('is-error', kind === 'error');
    formMsg.classList.toggle('is-success', kind === 'success');
  }

  async function ensureFieldsLoaded() {
    if (state.cachedFields !== null) return state.cachedFields;
    const reply = parseAnswer(await invoke('get_integration_fields', {}));
    const fields = reply && typeof reply === 'object' && Array.isArray(reply.fields) ? reply.fields : [];
    state.cachedFields = fields.filter((f) => f && typeof f === 'object');
    return state.cachedFields;
  }

  // A field that is an integration's own link or id field is never offered for editing.
  function isIntegrationField(definition) {
    const integration = definition.integration;
    return (
      !!integration &&
      typeof integration === 'object' &&
      isPresent(integration.id) &&
      definition.name === integration.display_name
    );
  }

  function guessInputType(definition) {
    const name = String(definition.name ?? '').toLowerCase();
    if (definition.is_phone === true) return 'tel';
    if (name.includes('email')) return 'email';
    if (name.includes('url') || name.includes('website')) return 'url';
    return 'text';
  }

  function renderNoFields() {
    formSaveBtn.classList.add('hidden');
    const box = make('div', 'state-box');
    const portal = make('button', 'portal-link', 'Open the admin portal');
    portal.type = 'button';
    portal.addEventListener('click', () => openExternal(metaContent('quendal-settings-portal')));
    box.append(
      make('div', 'state-line', 'No editable fields are configured for your company.'),
      make('div', 'state-line', "Contact fields are set up on your company's Integrations page in the admin portal."),
      portal,
    );
    formBody.replaceChildren(box);
  }

  function renderFormFields(fields, prefill) {
    const shown = fields.filter((definition) => !isIntegrationField(definition));
    if (shown.length === 0) {
      renderNoFields();
      return;
    }
    const nameOf = (definition) => String(definition.name ?? '').toLowerCase();
    const firstPhone = shown.findIndex((d) => d.is_phone === true);
    const firstEmail = shown.findIndex((d) => nameOf(d).includes('email'));
    const firstName = shown.findIndex((d) => nameOf(d).includes('name') || nameOf(d).includes('contact'));
    const guess = (key) => (typeof prefill[key] === 'string' && prefill[key] !== '' ? prefill[key] : null);
    const phoneGuess = guess('__phoneGuess');
    const emailGuess = guess('__emailGuess');
    const nameGuess = guess('__nameGuess');
    let nameGuessTaken = false;

    const rows = shown.map((definition, index) => {
      const row = make('div', 'form-row');
      const inputId = 'formField' + index;
      const label = make('label', 'form-label');
      label.htmlFor = inputId;
      const title = [definition.display_name, definition.name].find((t) => isPresent(t));
      label.append(String(title === undefined ? '' : title).toUpperCase());
      const integration = definition.integration;
      if (integration && typeof integration === 'object' && isPresent(integration.display_name)) {
        label.append(make('span', 'integration-name', ' · ' + String(integration.display_name)));
      }
      const input = make('input', 'form-input');
      input.id = inputId;
      input.type = guessInputType(definition);
      input.autocomplete = 'off';
      input.dataset.fieldName = definition.name === undefined || definition.name === null ? '' : String(definition.name);
      input.dataset.fieldId = definition.id === undefined || definition.id === null ? '' : String(definition.id);
      const own = prefill[input.dataset.fieldName];
      if (input.dataset.fieldName !== '' && typeof own === 'string' && own !== '') {
        input.value = own;
      } else if (index === firstPhone && phoneGuess !== null) {
        input.value = phoneGuess;
      } else if (index === firstEmail && emailGuess !== null) {
        input.value = emailGuess;
      } else if (index === firstName && nameGuess !== null) {
        input.value = nameGuess;
        nameGuessTaken = true;
      }
      row.append(label, input);
      return row;
    });
    formBody.replaceChildren(...rows);
    // A name guess that found no name field goes into the first text input, if that one is empty.
    if (nameGuess !== null && !nameGuessTaken) {
      const firstText = formBody.querySelector('input[type="text"]');
      if (firstText && firstText.value === '') firstText.value = nameGuess;
    }
  }

  async function openForm(contactId, prefill) {
    const generation = ++state.form.generation;
    state.editingContactId = contactId === undefined ? null : contactId;
    formTitle.textContent = state.editingContactId !== null ? 'Edit contact' : 'Add contact';
    showMessage('', null);
    formSaveBtn.disabled = false;
    formSaveBtn.classList.remove('hidden');
    formOverlay.classList.remove('hidden');
    formBody.replaceChildren(spinnerBox('Loading fields...'));
    let fields;
    try {
      fields = await ensureFieldsLoaded();
    } catch (error) {
      if (generation === state.form.generation) {
        formBody.replaceChildren(make('div', 'state-box', 'Failed to load fields: ' + failureText(error)));
      }
      return;
    }
    if (generation !== state.form.generation) return;
    renderFormFields(fields, prefill && typeof prefill === 'object' ? prefill : {});
    const first = formBody.querySelector('input');
    if (first) first.focus();
  }

  function closeForm() {
    formOverlay.classList.add('hidden');
    state.editingContactId = null;
    state.form.generation += 1;
  }

  // The save request keeps the form's order of fields, whatever their names look like.
  function saveRequestText(id, values) {
    const entries = [...values].map(([name, value]) => JSON.stringify(name) + ':' + JSON.stringify(value));
    return '{"id":' + JSON.stringify(id) + ',"fields":{' + entries.join(',') + '}}';
  }

  async function saveForm() {
    const editing = state.editingContactId !== null;
    const values = new Map();
    for (const input of formBody.querySelectorAll('input[data-field-name]')) {
      const name = input.dataset.fieldName;
      if (name === '') continue;
      const value = input.value.trim();
      // A new contact sends only what was filled in; an edit sends emptied fields too, so the
      // service clears them.
      if (!editing && value === '') continue;
      values.set(name, value);
    }
    if (values.size === 0) {
      showMessage('Please fill at least one field.', 'error');
      return;
    }
    const generation = state.form.generation;
    formSaveBtn.disabled = true;
    showMessage('Saving...', null);
    try {
      const reply = parseAnswer(
        await invoke('save_contact', { payload: saveRequestText(editing ? state.editingContactId : null, values) }),
      );
      const created = !!reply && typeof reply === 'object' && reply.action === 'created';
      showMessage((created ? 'Created' : 'Updated') + ', refreshing...', 'success');
      setTimeout(() => {
        if (generation === state.form.generation) closeForm();
        if (searchInput.value.trim() === '') {
          const first = [...values.values()].find((value) => value.length >= 2);
          if (first !== undefined) searchInput.value = first;
        }
        if (searchInput.value.trim() !== '') doSearch();
      }, SAVE_CLOSE_DELAY_MS);
    } catch (error) {
      formSaveBtn.disabled = false;
      showMessage('Save failed: ' + failureText(error), 'error');
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Controls

  searchInput.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      doSearch();
    }
  });
  searchBtn.addEventListener('click', () => doSearch());
  $('addContactBtn').addEventListener('click', () => openForm(null, {}));
  $('formCloseBtn').addEventListener('click', closeForm);
  $('formCancelBtn').addEventListener('click', closeForm);
  formSaveBtn.addEventListener('click', () => saveForm());

  $('closeBtn').addEventListener('click', () => {
    const bridge = window.quendal;
    if (!bridge || !bridge.window || typeof bridge.window.close !== 'function') return;
    Promise.resolve()
      .then(() => bridge.window.close())
      .catch((error) => console.error('lookup: the window could not be closed', error));
  });
  $('settingsBtn').addEventListener('click', () => {
    invoke('open_panel', { screen: 'settings' }).catch((error) => console.error('lookup: settings', error));
  });
  $('healthBtn').addEventListener('click', () => {
    invoke('open_diagnostics_window', {}).catch((error) => console.error('lookup: health check', error));
  });
  $('brandingLink').addEventListener('click', (event) => {
    event.preventDefault();
    openExternal(metaContent('quendal-maker-site'));
  });

  searchInput.focus();
})();
