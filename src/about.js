// The about box: fills the version line and opens the maker's site in the user's browser.
import { $, metaContent } from './shared/dom.js';
import { appVersion, openInSystem } from './shared/host.js';

async function showVersion() {
  try {
    const version = await appVersion();
    if (typeof version === 'string' && version !== '') $('version').textContent = 'Version ' + version;
  } catch {
    // The dash stays: a missing version shows as missing rather than as a wrong number.
  }
}

$('siteLink').addEventListener('click', (event) => {
  // The about window itself never navigates; the site opens in the system browser.
  event.preventDefault();
  const address = metaContent('quendal-maker-site');
  if (address === '') return;
  openInSystem(address).catch(() => {});
});

showVersion();
