// Clicks links of every kind in the main window; for each click one console line
// "E2E opener.<case> <prevented|default>" tells whether the click's default action was prevented
// before the page's last listener (by the injected script, or by the page itself for "handled").
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';

let last = null;
// Added after the injected script's listener, so it sees what that listener decided. It keeps
// every click in the page, so no link navigates the test page away.
window.addEventListener('click', (event) => {
  last = event.defaultPrevented ? 'prevented' : 'default';
  event.preventDefault();
});

document.getElementById('handled').addEventListener('click', (event) => event.preventDefault());

const shadowLink = document.createElement('a');
shadowLink.href = 'https://example.vn/shadow';
shadowLink.target = '_blank';
const shadowSpan = document.createElement('span');
shadowSpan.textContent = 'shadow';
shadowLink.appendChild(shadowSpan);
document.getElementById('host').attachShadow({ mode: 'open' }).appendChild(shadowLink);

function click(name, element, init) {
  last = null;
  element.dispatchEvent(new MouseEvent('click', Object.assign({ bubbles: true, cancelable: true, composed: true, button: 0 }, init)));
  console.log(`E2E opener.${name} ${last}`);
}

const byId = (id) => document.getElementById(id);

if (view === 'main') {
  click('blank', byId('blank'));
  click('blank_alt', byId('blank'), { altKey: true });
  click('blank_meta', byId('blank'), { metaKey: true });
  click('blank_middle', byId('blank'), { button: 1 });
  click('blank_file', byId('blank-file'));
  click('blank_js', byId('blank-js'));
  click('blank_custom', byId('blank-custom'));
  click('self', byId('self'));
  click('mail_ctrl', byId('mail'), { ctrlKey: true });
  click('tel_shift', byId('tel'), { shiftKey: true });
  click('nested', byId('nested-span'));
  click('shadow', shadowSpan);
  click('handled', byId('handled'));
  click('no_href', byId('no-href'));
  const base = document.createElement('base');
  base.target = '_blank';
  document.head.appendChild(base);
  click('by_base', byId('by-base'));
  base.remove();
  click('after_base', byId('by-base'));
  console.log('E2E opener.done default');
}
