// The page as an app that runs offline: the service worker (service_worker.js)
// is registered on every visit, isolated or not, so that it keeps the site's
// files; when a new build of the site has come and waits for this page, the
// page says so and offers to reload into it.
const notice = document.getElementById('update');

function offerUpdate(registration) {
  const offer = () => {
    if (registration.waiting && navigator.serviceWorker.controller) notice.hidden = false;
  };
  offer();
  registration.addEventListener('updatefound', () => registration.installing?.addEventListener('statechange', offer));
  document.getElementById('update-now').addEventListener('click', () => {
    navigator.serviceWorker.addEventListener('controllerchange', () => location.reload(), { once: true });
    registration.waiting?.postMessage('take over');
  });
}

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('service_worker.js').then(offerUpdate, () => {});
}
