// The site's service worker. It keeps the site's files, so that after one
// visit the page starts and runs programs with no server to ask, and it
// serves every answer with two headers, Cross-Origin-Opener-Policy:
// same-origin and Cross-Origin-Embedder-Policy: require-corp, which make the
// page cross-origin isolated on any static server, so that it may share
// memory with the interpreter's thread. The site fetches nothing from
// elsewhere, so every response is its own and may carry them.
//
// script/build-web puts SITE_BUILD and SITE_FILES in front of this: the
// build's name, a hash of its files, and the files to keep. A new build is
// a new worker with a cache of its own. It waits while a page of the old
// build is open, unless that page asks it to take over, so that no page
// mixes the files of two builds; then it removes the old build's cache.
'use strict';

const CACHE = `kiplo-${SITE_BUILD}`;

self.addEventListener('install', (event) => event.waitUntil((async () => {
  const cache = await caches.open(CACHE);
  await cache.addAll(SITE_FILES.map((file) => new Request(file, { cache: 'reload' })));
  // The first worker takes the page at once, which a reload then isolates.
  if (!self.registration.active) await self.skipWaiting();
})()));

self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

self.addEventListener('activate', (event) => event.waitUntil((async () => {
  for (const name of await caches.keys()) {
    if (name.startsWith('kiplo-') && name !== CACHE) await caches.delete(name);
  }
  // Not waited for: Firefox sometimes leaves a claim that the activation
  // waits for unsettled, and the worker activating for ever holds back
  // every fetch of the page.
  self.clients.claim();
})()));

function isolated(response) {
  if (response.status === 0) return response;
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (new URL(request.url).origin !== self.location.origin) return;
  // Such requests are for a cache only, and the browser's own.
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;
  event.respondWith((async () => {
    const kept = request.method === 'GET' && await caches.match(request, { cacheName: CACHE, ignoreSearch: true });
    return isolated(kept || await fetch(request));
  })());
});
