// Checks for an update as soon as the main page loads and takes the steps the feed's notes
// name ("download-then-install" or "download-and-install"). Every result is one console line
// "E2E <name> <pass|fail> <detail>", read by the end-to-end test.
const shell = window.__SHELL__;

function report(name, ok, detail) {
  console.log(`E2E ${name} ${ok ? 'pass' : 'fail'} ${JSON.stringify(detail === undefined ? null : detail)}`);
}

// The channel's messages summed up: the announced length, the chunks' total and the order.
function summary(events) {
  const names = events.map((e) => e.event);
  const started = events.find((e) => e.event === 'Started');
  return {
    contentLength: started ? started.data.contentLength : undefined,
    received: events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0),
    order: names[0] === 'Started' && names[names.length - 1] === 'Finished' &&
      names.slice(1, -1).every((n) => n === 'Progress'),
    chunks: names.length - 2,
  };
}

async function finished(events) {
  for (let i = 0; i < 100 && !events.some((e) => e.event === 'Finished'); i++) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

async function main() {
  let update;
  try {
    update = await shell.invoke('plugin:updater|check', {});
    report('check', true, update);
  } catch (e) {
    report('check', false, e);
    return;
  }
  if (!update) return;
  const events = [];
  const onEvent = new shell.Channel((message) => events.push(message));
  try {
    if (update.notes === 'download-then-install') {
      await shell.invoke('plugin:updater|download', { id: update.id, onEvent });
      await finished(events);
      report('download', true, summary(events));
      await shell.invoke('plugin:updater|install', { id: update.id });
    } else {
      await shell.invoke('plugin:updater|download_and_install', { id: update.id, onEvent });
    }
    report('install', false, 'answered');
  } catch (e) {
    report('install', false, e);
  }
}

if (new URLSearchParams(location.search).get('view') !== 'toast') main();
