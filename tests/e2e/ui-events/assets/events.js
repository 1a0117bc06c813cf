// Reports the native events the page hears as console lines "E2E event <name> <payload>".
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
for (const name of ['app-reopened', 'deep-link-url', 'tray-check-update', 'deep-link://new-url']) {
  window.__SHELL__.listen(name, (e) => console.log(`E2E event ${name} ${JSON.stringify(e.payload)}`))
    .catch((e) => console.log(`E2E listen-failed ${name} ${e}`));
}
console.log(`E2E ready ${view}`);
// The link the first start was given, as the deep-link plugin holds it.
if (view === 'main') {
  window.__SHELL__.invoke('plugin:deep-link|get_current')
    .then((v) => console.log(`E2E deep-link current ${JSON.stringify(v)}`))
    .catch((e) => console.log(`E2E deep-link current-failed ${JSON.stringify(e)}`));
}
