// The page's side of the host: every call to the program goes through here. A missing bridge or a
// method that throws becomes a rejected promise, so a page handles every failure in one place.

// Calls `method` of the bridge object found under `path` ("invoke", "shell.open", "window.close").
function callHost(path, ...args) {
  const names = path.split('.');
  const method = names.pop();
  let target = window.quendal;
  for (const name of names) target = target ? target[name] : undefined;
  if (!target || typeof target[method] !== 'function') return Promise.reject('host bridge unavailable');
  try {
    return Promise.resolve(target[method](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Whether the host offers `path` ("shell.open"); a page without the facility takes another road.
export function hostOffers(path) {
  const names = path.split('.');
  let target = window.quendal;
  for (const name of names) target = target ? target[name] : undefined;
  return typeof target === 'function';
}

export function invoke(command, args = {}) {
  return callHost('invoke', command, args);
}

// Resolves to the function that stops the subscription.
export function listen(event, handler) {
  return callHost('listen', event, handler);
}

// The host answers service replies as JSON text; anything else is taken as it is.
export function parseAnswer(answer) {
  return typeof answer === 'string' ? JSON.parse(answer) : answer;
}

export function openInSystem(address) {
  return callHost('shell.open', address);
}

export function appVersion() {
  return callHost('app.getVersion');
}

// The window this page runs in: `window("close")` calls its close.
export function windowCall(method, ...args) {
  return callHost('window.' + method, ...args);
}

export function windowLabel() {
  const current = window.quendal && window.quendal.window;
  return current ? current.label : undefined;
}

// What a failure says: the host rejects with its own text, scripts throw Error objects; '' when it
// says nothing. A page with a stock text of its own for that case writes `reasonOf(e) || '…'`.
export function reasonOf(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return '';
}

// The text of a failure, "Unknown error" when it says nothing.
export function errorText(error) {
  return reasonOf(error) || 'Unknown error';
}

// The name each page logs under, by the file it is served from; the popup has a command of its own.
const LOG_PAGES = {
  'settings.html': 'settings',
  'search.html': 'lookup',
  'diagnostics.html': 'diagnostics',
  'login.html': 'login',
  'about.html': 'about',
};

// One line in the program's log, behind the page's tag ("POPUP_UI: " for the popup's lines). A lost
// line never disturbs the page.
export async function logLine(message) {
  const file = window.location.pathname.split('/').pop();
  const page = LOG_PAGES[file];
  try {
    if (page === undefined) await invoke('log_from_popup', { message: String(message) });
    else await invoke('log_from_page', { page, message: String(message) });
  } catch {
    // Nothing left to tell.
  }
}

// A failure the page lives with: written to the page's console and, as one line, to the program's log.
export function noteFailure(what, error) {
  console.warn(what, errorText(error));
  logLine(`${what} ${errorText(error)}`);
}
