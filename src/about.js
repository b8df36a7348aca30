'use strict';

// The about box: fills the version line and opens the maker's site in the user's browser.
(function () {
  const bridge = window.quendal;
  const versionLine = document.getElementById('version');
  const siteLink = document.getElementById('siteLink');
  const siteAddress = document.querySelector('meta[name="quendal-maker-site"]');

  async function showVersion() {
    if (!bridge || !bridge.app || typeof bridge.app.getVersion !== 'function') return;
    try {
      const version = await bridge.app.getVersion();
      if (typeof version === 'string' && version !== '') versionLine.textContent = 'Version ' + version;
    } catch (_) {
      // The dash stays: a missing version shows as missing rather than as a wrong number.
    }
  }

  siteLink.addEventListener('click', (event) => {
    // The about window itself never navigates; the site opens in the system browser.
    event.preventDefault();
    const shell = bridge && bridge.shell;
    if (!shell || typeof shell.open !== 'function' || !siteAddress) return;
    Promise.resolve()
      .then(() => shell.open(siteAddress.content))
      .catch(() => {});
  });

  showVersion();
})();
