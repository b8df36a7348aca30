// Marks that a script file of the page's own origin ran under the page's policy.
window.fileScriptRan = true;
