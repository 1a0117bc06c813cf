// Injected at document start into every page. A link click meant for another window (target
// "_blank", or Ctrl or Shift held) to a web, mail or telephone address goes to the system's
// handler through "plugin:opener|open_url"; every other click stays with the page.
(function () {
  'use strict';
  const handedOver = ['http:', 'https:', 'mailto:', 'tel:'];

  function nearestAnchor(event) {
    for (const node of event.composedPath()) {
      if (node instanceof HTMLAnchorElement) return node;
    }
    return null;
  }

  // The anchor's own target, else that of the document's first base element that has one.
  function targetOf(anchor) {
    if (anchor.hasAttribute('target')) return anchor.target;
    const base = document.querySelector('base[target]');
    return base ? base.target : '';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = nearestAnchor(event);
    if (!anchor || !anchor.href) return;
    if (targetOf(anchor) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch (_) {
      return;
    }
    if (!handedOver.includes(url.protocol)) return;
    event.preventDefault();
    window.__SHELL__.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error(error);
    });
  });
})();
