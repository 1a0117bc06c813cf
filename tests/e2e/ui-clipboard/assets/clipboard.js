// Reports what the page's scripts can do with the clipboard as console lines "E2E …": reads at
// load, with no user action, and a copy from a click on the left half of the window. The right
// half is a text field for the user's own paste.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const report = (text) => console.log(`E2E ${text}`);

if (view === 'main') {
  const copy = document.getElementById('copy');
  copy.addEventListener('click', () => {
    navigator.clipboard.writeText('written-by-a-click')
      .then(() => report('write-text ok'))
      .catch((e) => report(`write-text failed ${e.name}`));
  });
  const paste = document.getElementById('paste');
  paste.addEventListener('input', () => report(`pasted ${JSON.stringify(paste.value)}`));

  const readText = navigator.clipboard.readText()
    .then((text) => report(`read-text ${JSON.stringify(text)}`))
    .catch((e) => report(`read-text failed ${e.name}`));
  // A paste command of the page's own puts the clipboard into the focused field when allowed.
  const field = document.createElement('textarea');
  document.body.appendChild(field);
  field.focus();
  let done = false;
  try {
    done = document.execCommand('paste');
  } catch (e) {}
  report(`exec-paste ${done} ${JSON.stringify(field.value)}`);
  field.remove();
  readText.finally(() => report('ready main'));
}
