// Asks the engine for permissions on a click and reports each answer as a console line
// "E2E <document> <kind> <answer>": the notifications (and then their state, which the engine
// keeps) and the location twice in a row. After the first document's round the page reloads
// itself, so that the second round comes from a new document.
const view = new URLSearchParams(location.search).get('view') === 'toast' ? 'toast' : 'main';
const report = (text) => console.log(`E2E ${text}`);

const geolocation = () => new Promise((resolve) => {
  navigator.geolocation.getCurrentPosition(
    () => resolve('allowed'),
    // 1 is a refusal; 2 (unavailable) and 3 (time-out) come only after an allowed request.
    (e) => resolve(e.code === 1 ? 'denied' : 'allowed'),
    { timeout: 2000 });
});

if (view === 'main') {
  const documentNumber = Number(sessionStorage.getItem('document') || '1');
  let running = false;
  document.addEventListener('click', async () => {
    if (running) return;
    running = true;
    try {
      report(`${documentNumber} notifications ${await Notification.requestPermission()}`);
      report(`${documentNumber} notifications-state ${Notification.permission}`);
      report(`${documentNumber} geolocation ${await geolocation()}`);
      report(`${documentNumber} geolocation-again ${await geolocation()}`);
    } catch (e) {
      report(`${documentNumber} failed ${e}`);
    }
    report(`${documentNumber} done`);
    if (documentNumber === 1) {
      sessionStorage.setItem('document', '2');
      location.reload();
    }
  });
  report(`${documentNumber} loaded ${Notification.permission}`);
}
