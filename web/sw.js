// The site's service worker: it keeps the page and its manifest (which holds
// its icons), so that once the site has been opened the page opens and
// widens with no network, installed as an app or not. Its cache is named by
// the page's hash, which the build puts in: a new release's page brings a
// new worker, which caches the new page and removes the older one's cache
// on the next visit online. It answers from the cache first, and from the network only
// what the cache does not hold; nothing else goes anywhere.
const CACHE = 'imgwiden-@PAGE_HASH@';
const FILES = ['./', 'index.html', 'manifest.webmanifest'];

self.addEventListener('install', (event) => {
  // Past the browser's own cache, so that the files are this release's.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('imgwiden-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(event.request)));
});
