// The session secret across runs: the first run finds nothing and stores the record, the next
// reads it back and removes it. Each step is a console line "E2E <step> <json result>".
const RECORD = '{"server":"erp","token":"tôkén-𝒵-✓"}';

async function step(name, command, args) {
  try {
    const value = await window.__SHELL__.invoke(command, args);
    console.log(`E2E ${name} ok ${JSON.stringify(value)}`);
    return { ok: true, value };
  } catch (e) {
    console.log(`E2E ${name} error ${JSON.stringify(e)}`);
    return { ok: false, error: e };
  }
}

(async () => {
  if (new URLSearchParams(location.search).get('view') === 'toast') return;
  const first = await step('get', 'secret_get', { key: 'api-token' });
  if (first.ok && first.value === null) {
    await step('set', 'secret_set', { key: 'api-token', value: RECORD });
  } else if (first.ok) {
    console.log(`E2E matches ${first.value === RECORD}`);
    await step('delete', 'secret_delete', { key: 'api-token' });
    await step('delete-again', 'secret_delete', { key: 'api-token' });
    await step('get-after-delete', 'secret_get', { key: 'api-token' });
  }
  console.log('E2E done');
})();
