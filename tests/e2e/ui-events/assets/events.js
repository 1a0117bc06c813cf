// Reports the native events the page hears as console lines "E2E event <name> <payload>".
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
for (const name of ['app-reopened', 'deep-link-url', 'tray-check-update', 'deep-link://new-url']) {
  window.__SHELL__.listen(name, (e) => console.log(`E2E event ${name} ${JSON.stringify(e.payload)}`))
    .catch((e) => console.log(`E2E listen-failed ${name} ${e}`));
}
console.log(`E2E ready ${view}`);
