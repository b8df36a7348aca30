// Records every error the page's error handler sees, from the document's start.
window.seenErrors = [];
window.addEventListener('error', (event) => window.seenErrors.push(String(event.message)));
