// Clicks that start a request: one at a time per button.

// Wraps a click handler so that a click arriving while the previous one is still running is dropped.
// With `button` and `busyText`, the button is also disabled and shows `busyText` meanwhile (the
// settings page's support actions); without them it is neither disabled nor restyled (the popup's
// call controls).
export function withBusy(handler, { button = null, busyText = '' } = {}) {
  let busy = false;
  return async (event) => {
    if (busy || (button && button.disabled)) return;
    busy = true;
    const text = button ? button.textContent : '';
    if (button) {
      button.disabled = true;
      button.textContent = busyText;
    }
    try {
      await handler(event);
    } finally {
      busy = false;
      if (button) {
        button.disabled = false;
        button.textContent = text;
      }
    }
  };
}
